#!/usr/bin/env bash
# A private one-node Slurm cluster for the tests: munged, slurmctld and
# slurmd with their keys, sockets, ports, state and logs all in STATEDIR,
# and nothing of the machine's own Slurm or MUNGE touched.
#   slurm_cluster.sh start STATEDIR [OWNER_PID]
#       exit 0: the node is idle; clients reach it with SLURM_CONF=STATEDIR/slurm.conf
#       exit 77: this machine cannot run it (the reason on stderr)
#       exit 1: it would not start (the logs on stderr); stopped again
#     With OWNER_PID, a guard stops the cluster when that process is gone,
#     so that a killed test leaves no daemon behind.
#   slurm_cluster.sh stop STATEDIR
#       stops what start started (by the pids it wrote) and removes STATEDIR;
#       a directory start did not make is left alone.
set -uo pipefail

# How long the daemons may take to come up, and to go down.
START_SECONDS=30
STOP_SECONDS=10

usage() {
  echo "usage: $0 start STATEDIR [OWNER_PID] | stop STATEDIR" >&2
  exit 2
}

# alive PIDFILE NAME: the pid in PIDFILE, if that process still runs NAME.
alive() {
  local pid
  pid="$(cat "$1" 2>/dev/null)" || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  # A pid may have been reused: it must still be the program we started.
  local comm
  comm="$(cat "/proc/$pid/comm" 2>/dev/null)" || return 1
  [ "$comm" = "$2" ] && running "$pid" || return 1
  echo "$pid"
}

# running PID: the process has not ended (a daemon's parent is init, which
# may be slow to reap it: a zombie has ended).
running() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [ "${stat%% *}" != Z ]
}

# stop_one PIDFILE NAME: TERM, then KILL after STOP_SECONDS.
stop_one() {
  local pid
  pid="$(alive "$1" "$2")" || return 0
  kill -TERM "$pid" 2>/dev/null
  local deadline=$((SECONDS + STOP_SECONDS))
  while running "$pid" && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
  if running "$pid"; then
    echo "slurm_cluster: $2 ($pid) ignored TERM; killed" >&2
    kill -KILL "$pid" 2>/dev/null
  fi
}

stop_cluster() {
  local dir="$1"
  [ -f "$dir/slurm_cluster" ] || return 0
  # Never the guard itself when it is the one stopping.
  if [ -z "${SLURM_CLUSTER_GUARD:-}" ]; then
    local guard
    guard="$(cat "$dir/guard.pid" 2>/dev/null)"
    [[ "$guard" =~ ^[0-9]+$ ]] && kill -TERM "$guard" 2>/dev/null
  fi
  if [ -f "$dir/slurm.conf" ] && alive "$dir/slurmctld.pid" slurmctld >/dev/null; then
    # Jobs first, so that no job step outlives its slurmd.
    SLURM_CONF="$dir/slurm.conf" timeout 5 scancel --full --quiet --user="$(id -un)" 2>/dev/null
    local deadline=$((SECONDS + STOP_SECONDS))
    while [ "$SECONDS" -lt "$deadline" ] &&
      [ -n "$(SLURM_CONF="$dir/slurm.conf" timeout 5 squeue -h -o %i 2>/dev/null)" ]; do
      sleep 0.2
    done
  fi
  stop_one "$dir/slurmd.pid" slurmd
  stop_one "$dir/slurmctld.pid" slurmctld
  stop_one "$dir/munged.pid" munged
  rm -rf "$dir"
}

# free_port [TAKEN...]: a TCP port nobody listens on (IPv4 or IPv6), chosen
# at random below the kernel's range for outgoing connections.
free_port() {
  local low=32768
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null
  [ "$low" -gt 12000 ] || low=32768
  local used port tries state
  used=" $* "
  local slot local_address rest
  while read -r slot local_address _ state rest; do
    [ "$state" = 0A ] && used+="$((16#${local_address##*:})) "
  done < <(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null)
  for tries in $(seq 100); do
    port=$((10000 + RANDOM % (low - 10000)))
    case "$used" in *" $port "*) continue ;; esac
    echo "$port"
    return 0
  done
  return 1
}

show_logs() {
  local dir="$1" log
  for log in munged.log slurmctld.log slurmd.log; do
    [ -s "$dir/$log" ] || continue
    echo "---- $log (last lines)" >&2
    tail -n 30 "$dir/$log" >&2
  done
}

# fail DIR MESSAGE: stop what came up, say why, exit 1.
fail() {
  echo "slurm_cluster: $2" >&2
  show_logs "$1"
  stop_cluster "$1"
  exit 1
}

skip() {
  echo "slurm_cluster: cannot run a Slurm cluster here: $1" >&2
  exit 77
}

start_cluster() {
  local dir="$1" owner="${2:-}"
  export PATH="$PATH:/usr/sbin:/sbin"
  local program
  for program in munged munge unmunge slurmctld slurmd sbatch sinfo squeue scancel; do
    command -v "$program" >/dev/null 2>&1 || skip "$program is not installed (Debian: slurm-wlm, munge)"
  done
  # slurmd runs each job as its user and needs root for that; the test's
  # jobs run as the one who started them.
  [ "$(id -u)" -eq 0 ] || skip "slurmd needs root to run jobs, and this runs as $(id -un)"
  [ -r /proc/net/tcp ] || skip "no /proc/net/tcp to choose free ports from"

  mkdir -p "$dir" || exit 1
  dir="$(cd "$dir" && pwd)"
  # What stop looks for before it removes anything.
  : >"$dir/slurm_cluster"
  # munged wants its socket's directory, and every one above it, open to
  # all for search (not for listing).
  chmod 0711 "$dir"
  local up="$dir"
  while up="$(dirname "$up")" && [ "$up" != / ]; do
    [ "$(( 8#$(stat -c %a "$up") & 1 ))" -eq 1 ] ||
      fail "$dir" "munged needs o+x on $up (above $dir)"
  done
  # A unix socket's path has room for 107 bytes.
  [ "${#dir}" -le 80 ] || fail "$dir" "the state directory's path is too long for munged's socket: $dir"
  mkdir -p "$dir/ctld" "$dir/slurmd" "$dir/tmp"

  if [ -n "$owner" ]; then
    # Detached, so that whoever kills the owner's process tree misses it.
    SLURM_CLUSTER_GUARD=1 setsid -f bash -c '
      echo $$ >"$2/guard.pid"
      while kill -0 "$1" 2>/dev/null && [ -d "$2" ]; do sleep 1; done
      exec "$3" stop "$2"' guard "$owner" "$dir" "$(readlink -f "$0")" </dev/null >/dev/null 2>&1
  fi

  # MUNGE, with a key of its own.
  (umask 077 && head -c 1024 /dev/urandom >"$dir/munge.key") && chmod 0400 "$dir/munge.key" ||
    fail "$dir" "cannot write the MUNGE key"
  munged --key-file="$dir/munge.key" --socket="$dir/munge.socket" --pid-file="$dir/munged.pid" \
    --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" --num-threads=2 >"$dir/munged.out" 2>&1 ||
    fail "$dir" "munged would not start: $(cat "$dir/munged.out")"
  local deadline=$((SECONDS + START_SECONDS))
  until munge -S "$dir/munge.socket" -n 2>/dev/null | unmunge -S "$dir/munge.socket" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$dir" "munged does not answer on $dir/munge.socket"
    sleep 0.2
  done

  local host cpus memory ctld_port slurmd_port
  # Everything is on this machine: the addresses need no name service.
  host="$(hostname -s)"
  # What slurmd finds on this machine; the node claims no more than that.
  cpus="$(slurmd -C 2>/dev/null | sed -n 's/.* CPUs=\([0-9]*\).*/\1/p')"
  memory="$(slurmd -C 2>/dev/null | sed -n 's/.* RealMemory=\([0-9]*\).*/\1/p')"
  [ -n "$cpus" ] || cpus="$(nproc)"
  [ -n "$memory" ] && [ "$memory" -gt 1024 ] || memory=1024
  memory=$((memory / 2))
  ctld_port="$(free_port)" && slurmd_port="$(free_port "$ctld_port")" || fail "$dir" "no free port"

  : >"$dir/plugstack.conf"
  cat >"$dir/slurm.conf" <<EOF
ClusterName=zeltrix
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge.socket
StateSaveLocation=$dir/ctld
SlurmdSpoolDir=$dir/slurmd
TmpFS=$dir/tmp
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
PlugStackConfig=$dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
MailProg=/bin/true
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=zeltrix Nodes=$host Default=YES MaxTime=30 State=UP
EOF
  export SLURM_CONF="$dir/slurm.conf"

  # -i: no state of an earlier run (there is none: the directory is new).
  slurmctld -f "$SLURM_CONF" -i >"$dir/slurmctld.out" 2>&1 ||
    fail "$dir" "slurmctld would not start: $(cat "$dir/slurmctld.out")"
  slurmd -f "$SLURM_CONF" -N "$host" >"$dir/slurmd.out" 2>&1 ||
    fail "$dir" "slurmd would not start: $(cat "$dir/slurmd.out")"

  local state=""
  deadline=$((SECONDS + START_SECONDS))
  while :; do
    state="$(timeout 5 sinfo -h -n "$host" -o %T 2>/dev/null)"
    case "$state" in idle) break ;; esac
    local daemon
    for daemon in slurmctld slurmd; do
      if [ -s "$dir/$daemon.pid" ] && ! alive "$dir/$daemon.pid" "$daemon" >/dev/null; then
        fail "$dir" "$daemon stopped"
      fi
    done
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$dir" "the node is not idle after ${START_SECONDS} s (state: ${state:-no answer})"
    sleep 0.3
  done
  echo "slurm_cluster: node $host idle ($cpus CPUs, ports $ctld_port/$slurmd_port) in $dir" >&2
}

case "${1:-}" in
  start) [ $# -ge 2 ] && [ $# -le 3 ] || usage; start_cluster "$2" "${3:-}" ;;
  stop) [ $# -eq 2 ] || usage; stop_cluster "$2" ;;
  *) usage ;;
esac
