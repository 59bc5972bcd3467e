#!/usr/bin/env bash
# Times the route binary: `quenmarta <url>` from process start until the
# browser process has been started (the process ends right after it, so its
# whole run is timed), over a database of 1,000 rules and 100 filters, pinned
# to one core. Also reports the peak resident memory of one routed link and
# the shared libraries the binary loads.
#
#   bench/route_startup.sh [build folder]     (default: build/release)
#
# Build first:
#   cmake --preset release
#   cmake --build --preset release --target quenmarta quenmarta_bench_seed
#
# Environment: RUNS (default 200), WARMUP (default 20), CORE (default 0).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
runs=${RUNS:-200}
warmup=${WARMUP:-20}
core=${CORE:-0}
quenmarta=$build/src/host/quenmarta
seed=$build/bench/quenmarta_bench_seed

for tool in "$quenmarta" "$seed"; do
  if [[ ! -x $tool ]]; then
    echo "missing $tool: build the targets quenmarta and quenmarta_bench_seed in $build" >&2
    exit 1
  fi
done
for tool in hyperfine taskset python3; do
  command -v "$tool" > /dev/null || { echo "missing $tool (tools/install-deps)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "missing /usr/bin/time (tools/install-deps)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quenmarta-route-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/data" "$work/config" "$work/bin"

# The stub browser appends its arguments to a file: one line per start.
stub=$work/bin/stub-browser
cat > "$stub" << EOF
#!/bin/sh
echo "\$*" >> '$work/launches'
EOF
chmod +x "$stub"

"$seed" "$work/data/Quenmarta/app.db" "$stub"

# A link with a tracking parameter that a filter removes; the rule that
# matches it is two places before the end of the priority order.
url='https://www.example.org/docs/page?utm_source=news&id=42'
expected='--profile-directory=Profile 2 https://www.example.org/docs/page?id=42'
environment=(env -i "HOME=$work/home" "XDG_DATA_HOME=$work/data" "XDG_CONFIG_HOME=$work/config"
             "PATH=/usr/bin:/bin")

launches() { [[ -f $work/launches ]] && wc -l < "$work/launches" || echo 0; }
wait_for_launches() {
  for _ in $(seq 1 500); do
    (($(launches) >= $1)) && return 0
    sleep 0.01
  done
  echo "the stub browser was started $(launches) times, not $1" >&2
  exit 1
}

# One checked run: the link reached the stub browser, filtered.
"${environment[@]}" "$quenmarta" "$url" 2> /dev/null
wait_for_launches 1
if [[ $(cat "$work/launches") != "$expected" ]]; then
  echo "unexpected launch: $(cat "$work/launches")" >&2
  exit 1
fi
rm "$work/launches"

echo "== shared libraries of $quenmarta"
ldd "$quenmarta" | sed 's/ (0x[0-9a-f]*)//'
if ldd "$quenmarta" | grep -Eiq 'qt|dbus|curl|x11|xcb|libfmt|spdlog|sqlite|pcre|crypto|stdc\+\+'; then
  echo "warning: the route binary loads a library it should link statically or not at all" >&2
fi

echo
echo "== time until the browser was started (hyperfine, core $core, $runs runs)"
# hyperfine runs in the clean environment itself, so that nothing but
# quenmarta is started per run.
command_line="'$quenmarta' '$url'"
"${environment[@]}" taskset -c "$core" "$(command -v hyperfine)" -N --style basic \
  --warmup "$warmup" --runs "$runs" --export-json "$work/times.json" "$command_line"
wait_for_launches $((warmup + runs))
python3 - "$work/times.json" << 'EOF'
import json, statistics, sys
times = [t * 1000 for t in json.load(open(sys.argv[1]))["results"][0]["times"]]
print(f"median {statistics.median(times):.2f} ms, mean {statistics.mean(times):.2f} ms, "
      f"min {min(times):.2f} ms, max {max(times):.2f} ms over {len(times)} runs")
EOF

echo
echo "== peak resident memory (/usr/bin/time -v, 20 runs)"
rss=()
for _ in $(seq 1 20); do
  rss+=("$("${environment[@]}" taskset -c "$core" /usr/bin/time -v "$quenmarta" "$url" 2>&1 > /dev/null |
           sed -n 's/^\s*Maximum resident set size (kbytes): //p')")
done
printf '%s\n' "${rss[@]}" | python3 -c '
import statistics, sys
kib = [int(line) for line in sys.stdin if line.strip()]
print(f"median {statistics.median(kib) / 1024:.1f} MiB, max {max(kib) / 1024:.1f} MiB over {len(kib)} runs")'
