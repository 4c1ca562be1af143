# common.sh - what the qvhost benchmarks share (sourced): the tools, a
# scratch folder, the sample file, and timing a command.

# bench_start SCRIPT TOOL...: checks the tools; sets $work (removed at the
# end) and $file (FILE, or a BASE*16 sample made by pcdtool from $bin).
bench_start() {
  local script=$1; shift
  for tool in "$@"; do
    [ -x "$tool" ] || { echo "bench/$script: $tool is missing (build first: cmake --build --preset default)" >&2; exit 1; }
  done
  work=$(mktemp -d /tmp/qvhost-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  export XDG_CONFIG_HOME=$work/config
  file=${FILE:-}
  if [ -z "$file" ]; then
    # A picture with detail everywhere, so the residual planes are not empty.
    /usr/bin/convert -seed 7 -size 3072x2048 plasma:fractal -blur 0x1 "$work/sample.png"
    "$bin/pcdtool" write "$work/sample.png" "$work/sample.pcd"
    file=$work/sample.pcd
  fi
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# measure NAME COMMAND...: sets NAME_us and NAME_kb, the median wall time
# (microseconds) and peak memory (KB) of $runs runs, and NAME_status, the
# last failing exit status (0 when none failed); NAME.err in $work holds
# the last run's standard error.
measure() {
  local name=$1; shift
  local times=() mems=() status=0
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -o "$work/time.txt" -f "%M" "$@" >/dev/null 2>"$work/$name.err" || status=$?
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
    mems+=("$(tail -1 "$work/time.txt")")
  done
  local us kb
  us=$(printf '%s\n' "${times[@]}" | median)
  kb=$(printf '%s\n' "${mems[@]}" | median)
  eval "${name}_us=$us ${name}_kb=$kb ${name}_status=$status"
}
