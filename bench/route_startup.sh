#!/usr/bin/env bash
# Times the route binary against a floor measured in the same run:
# `quenmarta <url>` from spawn to exit, over a database of 1,000 and then
# 10,000 rules (every pattern kind, some application rules) and 100 enabled
# filters, with a link that changes no filter and that only the catch-all
# rule matches, so every rule is considered. The floor is a C program that
# only posix_spawns the same no-op browser. A C timer starts the two in
# turn, round after round, and reports medians, their ratio and the peak
# resident memory of each.
#
#   bench/route_startup.sh [build folder]     (default: build/release)
#
# Build first:
#   cmake --preset release
#   cmake --build --preset release --target quenmarta quenmarta_bench_seed \
#     quenmarta_route_timer quenmarta_route_floor
#
# Environment: ROUNDS (default 300), WARMUP (default 30), RULES (default
# "1000 10000"), CORE (pin every process to this core; default: not pinned),
# BASELINE (another build's quenmarta, timed in the same rounds).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
rounds=${ROUNDS:-300}
warmup=${WARMUP:-30}
rule_counts=${RULES:-1000 10000}
quenmarta=$build/src/host/quenmarta
seed=$build/bench/quenmarta_bench_seed
timer=$build/bench/quenmarta_route_timer
floor=$build/bench/quenmarta_route_floor

programs=("$quenmarta")
[[ -n ${BASELINE:-} ]] && programs=("$BASELINE" "$quenmarta")
for tool in "${programs[@]}" "$seed" "$timer" "$floor"; do
  if [[ ! -x $tool ]]; then
    echo "missing $tool: build the targets quenmarta, quenmarta_bench_seed," \
         "quenmarta_route_timer and quenmarta_route_floor in $build" >&2
    exit 1
  fi
done
pin=()
if [[ -n ${CORE:-} ]]; then
  command -v taskset > /dev/null || { echo "missing taskset" >&2; exit 1; }
  pin=(taskset -c "$CORE")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quenmarta-route-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
browser=$work/bin/browser

# A link that no filter changes and only the catch-all rule matches.
url='https://www.example.net/docs/page?id=42'
# The catch-all rule names no profile: the stub (a Chrome) starts with its
# first profile.
expected="--profile-directory=Default $url"

echo "== shared libraries of $quenmarta"
# A statically linked binary loads none: ldd says so and fails.
libraries=$(ldd "$quenmarta" 2>&1 || true)
sed 's/ (0x[0-9a-f]*)//' <<< "$libraries"
if grep -Eiq 'qt|dbus|curl|x11|xcb|libfmt|spdlog|sqlite|pcre|crypto|stdc\+\+' <<< "$libraries"; then
  echo "warning: the route binary loads a library it should link statically or not at all" >&2
fi

for rules in $rule_counts; do
  home=$work/home-$rules
  mkdir -p "$home/data" "$home/config"
  environment=(env -i "HOME=$home" "XDG_DATA_HOME=$home/data" "XDG_CONFIG_HOME=$home/config"
               "PATH=/usr/bin:/bin")

  # First a stub browser that records its arguments, for one checked run.
  cat > "$browser" << EOF
#!/bin/sh
echo "\$*" >> '$work/launches'
EOF
  chmod +x "$browser"
  "$seed" "$home/data/Quenmarta/app.db" "$browser" "$rules" 100
  for program in "${programs[@]}"; do
    rm -f "$work/launches"
    "${environment[@]}" "$program" "$url" 2> /dev/null
    for _ in $(seq 1 500); do
      [[ -s $work/launches ]] && break
      sleep 0.01
    done
    if [[ $(cat "$work/launches" 2> /dev/null) != "$expected" ]]; then
      echo "$program: unexpected launch with $rules rules: $(cat "$work/launches" 2> /dev/null)" >&2
      exit 1
    fi
  done

  # Then the no-op browser both programs start while they are timed.
  rm "$browser"
  cp /bin/true "$browser"

  echo
  echo "== $rules rules, 100 filters: $rounds rounds after $warmup warm-up rounds"
  commands=(-- "$floor" "$browser" "--profile-directory=Default" "$url")
  for program in "${programs[@]}"; do commands+=(-- "$program" "$url"); done
  "${environment[@]}" "${pin[@]}" "$timer" "$rounds" "$warmup" "${commands[@]}"
done
