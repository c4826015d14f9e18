#!/usr/bin/env bash
# The private Slurm cluster, started by a user who cannot run it, says why
# and starts nothing: a machine like that skips the movie's cluster test
# with a reason, never silently. Run as root (it becomes nobody for the
# start); exit 77 where it cannot.
set -uo pipefail
cluster="$(cd "$(dirname "$0")" && pwd)/slurm_cluster.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to become another user"; exit 77; }
command -v setpriv >/dev/null || { echo "SKIP: no setpriv"; exit 77; }

work="$(mktemp -d "${TMPDIR:-/tmp}/zeltrix-slurm-skip.XXXXXX")" || exit 1
trap '"$cluster" stop "$work/cluster"; rm -rf "$work"' EXIT
chmod 0777 "$work"
said="$(timeout 30 setpriv --reuid=65534 --regid=65534 --clear-groups "$cluster" start "$work/cluster" 2>&1)"
status=$?
echo "$said"
failed=0
[ "$status" -eq 77 ] || { echo "FAILED: exit $status, not 77" >&2; failed=1; }
echo "$said" | grep -q '^slurm_cluster: cannot run a Slurm cluster here: .' ||
  { echo "FAILED: no reason given" >&2; failed=1; }
[ ! -e "$work/cluster" ] || { echo "FAILED: it made $work/cluster" >&2; failed=1; }
exit "$failed"
