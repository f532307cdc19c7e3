# Shared by the bench scripts (sourced): whole-process timing, paired runs with a warm-up, their
# medians, and each ratio printed beside its goal. Other builds may run on the machine meanwhile, so
# the figures are noisy: pairs run back to back, and the ratio is the median of the pairs' ratios.
runs=${NORLA_BENCH_RUNS:-5}

# make_scratch: makes $scratch, the bench's own folder. When the script exits, however it ends, the
# processes whose ids were added to $background are ended and the folder goes.
background=
make_scratch() {
  scratch=$(mktemp -d /tmp/norla-bench-XXXXXX)
  trap remove_scratch EXIT
}
remove_scratch() {
  for pid in $background; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}

# wait_ready FILE: waits up to 5 seconds for a server started in the background to print "ready"
# into FILE, its output.
wait_ready() { for _ in $(seq 100); do grep -q ready "$1" 2>/dev/null && break; sleep 0.05; done; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command and prints its wall time in seconds: the whole process, its start, its set-up and
# its exit included, as a user waits for it. Its output is dropped; a failure ends the bench.
elapsed() {
  local began ended
  began=$(date +%s%N)
  "$@" >/dev/null || { echo "bench: failed: $*" >&2; exit 1; }
  ended=$(date +%s%N)
  awk -v ns=$((ended - began)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

# paired LABEL GOAL OURS REFERENCE: OURS and REFERENCE are commands (functions) that print seconds.
# One warm-up of each (page cache, the server's first connection, the dynamic loader), then $runs
# pairs; prints both medians and the median ratio against GOAL (at most; "-" for none). The two take
# turns going first: whichever goes second in a pair was measured a few percent faster, even the
# setup window paired with itself, which would tilt every pair the same way.
paired() {
  local label=$1 goal=$2 ours=$3 reference=$4 a b pair
  local -a mine=() theirs=() ratios=()
  $ours >/dev/null
  $reference >/dev/null
  for pair in $(seq "$runs"); do
    if [ $((pair % 2)) -eq 1 ]; then
      a=$($ours)
      b=$($reference)
    else
      b=$($reference)
      a=$($ours)
    fi
    mine+=("$a")
    theirs+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f\n", a / b }')")
  done
  awk -v label="$label" -v goal="$goal" -v n="$runs" -v a="$(printf '%s\n' "${mine[@]}" | median)" \
    -v b="$(printf '%s\n' "${theirs[@]}" | median)" -v r="$(printf '%s\n' "${ratios[@]}" | median)" 'BEGIN {
    verdict = goal == "-" ? "no goal" : sprintf("goal at most %s: %s", goal, (r <= goal + 0) ? "met" : "NOT met")
    printf "%s: %.1f ms against %.1f ms (medians of %d pairs), ratio %.2f (%s)\n", label, 1000 * a, 1000 * b, n, r, verdict }'
}
