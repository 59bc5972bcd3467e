#!/usr/bin/env bash
# Times the route binary against a floor measured in the same run:
# `quenmarta <url>` from spawn to exit, over databases of 3 (the first rule,
# a second and the catch-all), 1,000, 10,000 and 100,000 rules (every
# pattern kind, some application rules) and 100 enabled filters, with two
# links that no filter changes: one that only the catch-all rule matches,
# so every rule is considered, and one that the first rule by priority
# matches. The floor is a C program that only posix_spawns the same no-op
# browser. A C timer starts the three in turn, round after round, and
# reports medians, their ratio and the peak resident memory of each.
#
# Goals, checked at the end (the script fails when one is missed):
#   - the route never writes a temporary file (SQLite's spill of a sort,
#     seen with strace as a file "etilqs_*" or an O_TMPFILE open);
#   - the catch-all link takes at most 3x the floor at 1,000 rules, 4x at
#     10,000 and 15x at 100,000;
#   - the first-rule link costs the same at 100,000 rules as at 3: its ratio
#     to the floor grows by at most 0.5 (the run-to-run noise of the ratios).
#
#   bench/route_startup.sh [build folder]     (default: build/release)
#
# Build first:
#   cmake --preset release
#   cmake --build --preset release --target quenmarta quenmarta_bench_seed \
#     quenmarta_route_timer quenmarta_route_floor
#
# Environment: ROUNDS (default 300), WARMUP (default 30), RULES (default
# "3 1000 10000 100000"), CORE (pin every process to this core; default: not
# pinned), BASELINE (another build's quenmarta, timed in the same rounds),
# BASELINE_SQL (statements run on the baseline's copy of the data folder,
# to give it the file its own build would have stored; needs sqlite3).
# Each program reads a copy of the seeded data folder of its own.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
rounds=${ROUNDS:-300}
warmup=${WARMUP:-30}
rule_counts=${RULES:-3 1000 10000 100000}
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
# A link that the first rule matches, with its profile.
first_url='https://first.example.net/docs/page?id=42'
first_expected="--profile-directory=Profile 2 $first_url"
command -v strace > /dev/null || echo "warning: no strace: temporary files are not looked for" >&2
failed=0
temporary_files=0
declare -A catch_all_ratio first_ratio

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
    for link in "$url" "$first_url"; do
      want=$expected
      [[ $link == "$first_url" && $rules -gt 2 ]] && want=$first_expected
      rm -f "$work/launches"
      trace=()
      command -v strace > /dev/null && trace=(strace -f -qq -e trace=open,openat,creat -o "$work/trace")
      "${environment[@]}" "${trace[@]}" "$program" "$link" 2> /dev/null
      for _ in $(seq 1 500); do
        [[ -s $work/launches ]] && break
        sleep 0.01
      done
      if [[ $(cat "$work/launches" 2> /dev/null) != "$want" ]]; then
        echo "$program: unexpected launch with $rules rules: $(cat "$work/launches" 2> /dev/null)" >&2
        exit 1
      fi
      if [[ ${#trace[@]} -gt 0 ]] && grep -Eq 'etilqs_|O_TMPFILE' "$work/trace"; then
        echo "goal missed: $program wrote a temporary file with $rules rules for $link:" >&2
        grep -E 'etilqs_|O_TMPFILE' "$work/trace" >&2
        temporary_files=1
      fi
    done
  done

  # Then the no-op browser the programs start while they are timed.
  rm "$browser"
  cp /bin/true "$browser"

  echo
  echo "== $rules rules, 100 filters: $rounds rounds after $warmup warm-up rounds"
  echo "   (floor, then per program: the catch-all link, the first-rule link)"
  commands=(-- "$floor" "$browser" "--profile-directory=Default" "$url")
  index=0
  for program in "${programs[@]}"; do
    # Each program reads a data folder of its own: what one leaves there
    # (the write-ahead log, a migration of its own) is not the other's.
    data=$home/data-$index
    rm -rf "$data"
    cp -a "$home/data" "$data"
    if [[ $program == "${BASELINE:-}" && -n ${BASELINE_SQL:-} ]]; then
      sqlite3 "$data/Quenmarta/app.db" "$BASELINE_SQL"
    fi
    commands+=(-- "XDG_DATA_HOME=$data" "$program" "$url"
               -- "XDG_DATA_HOME=$data" "$program" "$first_url")
    index=$((index + 1))
  done
  "${environment[@]}" "${pin[@]}" "$timer" "$rounds" "$warmup" "${commands[@]}" | tee "$work/times"
  # The ratios to the floor of the last program's two links.
  ratios=($(grep -o '= [0-9.]*x the first' "$work/times" | awk '{print $2}' | sed 's/x//' | tail -2))
  catch_all_ratio[$rules]=${ratios[0]}
  first_ratio[$rules]=${ratios[1]}
done

echo
echo "== goals"
check() { # description, holds (0/1)
  if [[ $2 == 1 ]]; then echo "met:    $1"; else echo "missed: $1"; failed=1; fi
}
for pair in 1000:3 10000:4 100000:15; do
  rules=${pair%:*} limit=${pair#*:}
  [[ -n ${catch_all_ratio[$rules]:-} ]] || continue
  check "catch-all link at $rules rules: ${catch_all_ratio[$rules]}x the floor (at most ${limit}x)" \
    "$(awk -v r="${catch_all_ratio[$rules]}" -v l="$limit" 'BEGIN { print (r <= l) ? 1 : 0 }')"
done
if [[ -n ${first_ratio[3]:-} && -n ${first_ratio[100000]:-} ]]; then
  check "first-rule link: ${first_ratio[100000]}x the floor at 100,000 rules, ${first_ratio[3]}x at 3" \
    "$(awk -v a="${first_ratio[100000]}" -v b="${first_ratio[3]}" 'BEGIN { print (a - b <= 0.5) ? 1 : 0 }')"
fi
if command -v strace > /dev/null; then
  check "no temporary file written" "$((1 - temporary_files))"
fi
exit "$failed"
