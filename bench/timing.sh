# Sourced by bench/full-decode and bench/pages: whole processes run one at a
# time, each timed from this shell and its peak memory taken by GNU time, and
# instruction counts from callgrind, which a busy machine does not move.
# Wall-clock figures are only compared within one round, where the commands
# ran one right after another; the scripts report medians of the per-round
# figures.

export LC_ALL=C  # a point in $EPOCHREALTIME

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      echo "$tool is not installed (scripts/setup installs it)" >&2
      exit 1
    }
  done
}

# timed_run CMD...: runs CMD once, with no input and its output discarded;
# sets TIMED_US (wall microseconds), TIMED_CPU_MS (user and system
# milliseconds, which waiting for a busy processor does not add to),
# TIMED_PEAK_KB (its peak resident memory) and TIMED_FAULTS (the minor page
# faults of it and every child it waited for). Starting GNU time costs the same
# for every command, so it drops out of any difference of two runs. A failed
# command ends the script with its message.
timed_run() {
  local start end status=0 user system TIMEFORMAT='%3U %3S'
  start=$EPOCHREALTIME
  { time /usr/bin/time -f '%M %R' -o "$TIMING_DIR/peak" "$@" \
      </dev/null >/dev/null 2>"$TIMING_DIR/stderr"; } 2>"$TIMING_DIR/cpu" || status=$?
  end=$EPOCHREALTIME
  if [ $status != 0 ]; then
    echo "failed with status $status: $*" >&2
    tail -n 20 "$TIMING_DIR/stderr" | sed 's/^/  | /' >&2
    exit 1
  fi
  TIMED_US=$((${end/./} - ${start/./}))
  read -r user system <"$TIMING_DIR/cpu"
  TIMED_CPU_MS=$((10#${user/./} + 10#${system/./}))
  read -r TIMED_PEAK_KB TIMED_FAULTS < <(tail -n 1 "$TIMING_DIR/peak")
}

# callgrind_instructions OUT CMD...: the instructions CMD executes, written to
# OUT as one number (a failed run writes nothing and says why).
callgrind_instructions() {
  local out=$1 total
  shift
  if ! valgrind --tool=callgrind --callgrind-out-file="$out.callgrind" "$@" \
    >/dev/null 2>"$out.log"; then
    echo "callgrind failed: $*" >&2
    tail -n 20 "$out.log" | sed 's/^/  | /' >&2
    return 1
  fi
  total=$(sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$out.callgrind" | head -n 1)
  rm -f "$out.callgrind"
  [ -n "$total" ] || { echo "no instruction count in callgrind's output for $*" >&2; return 1; }
  echo "$total" >"$out"
}

# Callgrind runs side by side, at most CALLGRIND_JOBS at a time: the counts do
# not depend on the load. callgrind_queue OUT CMD... starts one; callgrind_wait
# waits for them all and fails when any of them wrote no count.
CALLGRIND_JOBS=${CALLGRIND_JOBS:-4}
callgrind_outputs=()
callgrind_queue() {
  while [ "$(jobs -rp | wc -l)" -ge "$CALLGRIND_JOBS" ]; do wait -n || true; done
  rm -f "$1"
  callgrind_outputs+=("$1")
  callgrind_instructions "$@" &
}
callgrind_wait() {
  local out missing=0
  wait || true
  for out in "${callgrind_outputs[@]}"; do [ -s "$out" ] || missing=1; done
  callgrind_outputs=()
  [ $missing = 0 ]
}
