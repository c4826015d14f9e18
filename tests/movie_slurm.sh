#!/usr/bin/env bash
# A zoom movie on a real one-node Slurm cluster of the test's own: plan,
# sbatch --wait on the job array, assemble, and the same video as the
# one-machine command. Exit 77 (a skip) when this machine cannot run the
# cluster, with the reason.
#   movie_slurm.sh ZELTRIX-MOVIE ZELTRIX-RENDER
set -uo pipefail

movie="$(readlink -f "$1")"
render="$(readlink -f "$2")"
here="$(cd "$(dirname "$0")" && pwd)"
cluster="$here/slurm_cluster.sh"

# Every step has a deadline of its own, all of them well inside ctest's.
STEP_SECONDS=60

skip() {
  echo "SKIP: $1"
  exit 77
}
failed=0
check() {
  if [ "$1" = ok ]; then
    echo "ok: $2"
  else
    echo "FAILED: $2" >&2
    failed=1
  fi
}

for program in ffmpeg ffprobe; do
  command -v "$program" >/dev/null || skip "$program is not installed (Debian: ffmpeg)"
done

# One directory for the cluster's state and the movies, so that the
# cluster's stop (by the trap, or by its guard when this script is killed)
# leaves nothing behind. munged wants the directories above its socket open
# for search; a short path leaves room for the socket's name.
work="$(mktemp -d "${TMPDIR:-/tmp}/zeltrix-slurm.XXXXXX")" || exit 1
chmod 0711 "$work"
state="$work"
trap '"$cluster" stop "$state"; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

# The views: a few doublings into a spot with detail at every radius.
size=(-w 160 -h 90)
timing=(--fps 8 --doubling-seconds 0.5)
timeout "$STEP_SECONDS" "$render" -w 16 -h 9 -f 2 -i 400 -x -0.743643887037151 -y 0.131825904205330 -r 0.1 \
  --png "$work/end.png" || { echo "FAILED: the END picture" >&2; exit 1; }

# The cluster; its clients find it through SLURM_CONF.
# (What it says is kept in memory: a start that fails removes the directory.)
said="$("$cluster" start "$state" $$ 2>&1 >/dev/null)"
status=$?
echo "$said" >&2
case "$status" in
  0) ;;
  77) skip "$(echo "$said" | sed -n 's/^slurm_cluster: //p' | tail -n 1)" ;;
  *) echo "FAILED: the cluster did not start" >&2; exit 1 ;;
esac
export SLURM_CONF="$state/slurm.conf"
pids=()
for daemon in munged slurmctld slurmd; do pids+=("$(cat "$state/$daemon.pid")"); done

# The one-machine video, while the cluster renders the same keyframes.
timeout "$STEP_SECONDS" "$movie" "$work/end.png" -o "$work/one.mp4" "${size[@]}" "${timing[@]}" -n 2 \
  >"$work/one.log" 2>&1 &
one=$!

# The job script names the zeltrix-render beside zeltrix-movie: PATH
# need not hold either.
timeout "$STEP_SECONDS" "$movie" plan "$work/end.png" "$work/plan" "${size[@]}" "${timing[@]}" >"$work/plan.log" 2>&1
status=$?
cat "$work/plan.log"
check "$([ "$status" -eq 0 ] && [ -f "$work/plan/render.sbatch" ] && echo ok)" "plan writes render.sbatch (exit $status)"
keyframes=("$work"/plan/keyframes/*.zeltrix)
echo "plan: ${#keyframes[@]} keyframes, $(grep -m1 '^#SBATCH --array' "$work/plan/render.sbatch")"

# sbatch --wait returns when every task of the array has ended, with the
# highest exit code among them.
submitted=$SECONDS
job="$(cd "$work/plan" && timeout "$STEP_SECONDS" sbatch --wait --parsable render.sbatch 2>"$work/sbatch.err")"
status=$?
echo "sbatch --wait: job ${job:-none}, exit $status after $((SECONDS - submitted)) s"
[ "$status" -eq 0 ] || cat "$work/sbatch.err" >&2
check "$([ "$status" -eq 0 ] && echo ok)" "the job array ran (exit $status)"
# The array as slurmctld saw it: each task's state, exit code and times.
if [ -n "$job" ]; then
  timeout 10 scontrol -o show job "${job%%;*}" 2>/dev/null |
    sed -n 's/.*ArrayTaskId=\([^ ]*\) .*JobState=\([^ ]*\) .*ExitCode=\([^ ]*\) .*RunTime=\([^ ]*\) .*SubmitTime=\([^ ]*\) .*StartTime=\([^ ]*\) EndTime=\([^ ]*\) .*/  task \1: \2, exit \3, submitted \5, ran \6 to \7 (\4)/p' |
    sort -V
  not_done="$(timeout 10 scontrol -o show job "${job%%;*}" 2>/dev/null | grep -vc 'JobState=COMPLETED')"
  check "$([ "$not_done" = 0 ] && echo ok)" "every task COMPLETED ($not_done not)"
fi
for output in "$work"/plan/*.out "$work"/plan/slurm-*; do
  [ -s "$output" ] && { echo "---- $(basename "$output")"; head -n 5 "$output"; }
done

wait "$one"
status=$?
[ "$status" -eq 0 ] || cat "$work/one.log" >&2
check "$([ "$status" -eq 0 ] && echo ok)" "the one-machine movie (exit $status)"

# The tasks drew every keyframe: assemble renders none of its own.
pictures=("$work"/plan/keyframes/*.png)
[ -e "${pictures[0]}" ] || pictures=()
check "$([ ${#pictures[@]} -eq ${#keyframes[@]} ] && [ ${#pictures[@]} -gt 1 ] && echo ok)" \
  "the tasks drew ${#pictures[@]} of ${#keyframes[@]} keyframes"

timeout "$STEP_SECONDS" "$movie" assemble "$work/plan" -o "$work/cluster.mp4" >"$work/assemble.log" 2>&1
status=$?
[ "$status" -eq 0 ] || cat "$work/assemble.log" >&2
check "$([ "$status" -eq 0 ] && echo ok)" "assemble (exit $status)"

# The same video: the same decoded frames, and the same bytes.
frames() { timeout "$STEP_SECONDS" ffmpeg -v error -i "$1" -f framemd5 - 2>&1; }
if [ -s "$work/one.mp4" ] && [ -s "$work/cluster.mp4" ]; then
  frames "$work/one.mp4" >"$work/one.md5"
  frames "$work/cluster.mp4" >"$work/cluster.md5"
  count="$(grep -vc '^#' "$work/cluster.md5")"
  planned="$(sed -n 's/^frames //p' "$work/plan/movie.txt")"
  dimensions="$(timeout 10 ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$work/cluster.mp4")"
  check "$([ "$count" -gt 1 ] && [ "$count" = "$planned" ] && [ "$dimensions" = 160,90 ] && echo ok)" \
    "the cluster's video: $count frames (planned: $planned) of $dimensions"
  check "$(cmp -s "$work/one.md5" "$work/cluster.md5" && echo ok)" "the same decoded frames as the one-machine video"
  diff "$work/one.md5" "$work/cluster.md5" | head -n 6
  check "$(cmp -s "$work/one.mp4" "$work/cluster.mp4" && echo ok)" "the same bytes as the one-machine video"
else
  check no "both videos written"
fi

# Stopped, nothing left running, the state gone.
"$cluster" stop "$state"
left=()
for pid in "${pids[@]}"; do
  stat="$(cat "/proc/$pid/stat" 2>/dev/null)" && stat="${stat##*) }" && [ "${stat%% *}" != Z ] && left+=("$pid")
done
check "$([ ${#left[@]} -eq 0 ] && [ ! -e "$state" ] && echo ok)" "the cluster stopped (left: ${left[*]:-none})"
exit "$failed"
