#!/usr/bin/env bash
# Times the route binary against a floor measured in the same run:
# `quenmarta <url>` from spawn to exit, next to a C program that only
# posix_spawns the same no-op browser and exits without waiting, as the
# route does. A C timer starts every case in turn, round after round (the
# machine's changing load falls on all of them alike), and the script prints
# each case's median as a ratio to the floor's:
#
#   catch-all link, 3 rules + 2 filters                          goal <= 2.5x
#   catch-all link, 1,000 rules (10 % regex) + 100 filters       goal <= 3.5x
#   catch-all link, 10,000 rules + 100 filters                   goal <= 10x
#   catch-all link, 100,000 rules + 100 filters                  goal <= 70x
#   first-rule link, 100,000 rules + 100 filters                 goal <= 3.5x
#   GNOME-like session with no application rule (3 rules), as a
#     ratio to the same route without a session bus              goal <= 1.1x
#
# The catch-all link is matched only by the last rule, so every rule is
# considered; the first-rule link by the first. The session case runs the
# route with XDG_CURRENT_DESKTOP=GNOME and a private dbus-daemon as its
# session bus (in XDG_RUNTIME_DIR, as on a real session), which offers
# nothing: whatever the route asks the bus (the focused window, the
# notification) it asks for real and is told that nobody offers it. Its
# counterpart has the same environment with no bus in XDG_RUNTIME_DIR.
# Neither has a DISPLAY: with one, a lookup whose window list fails falls
# back to asking the X server for the focused window, and the X server's
# answer time (an Xvfb here took 10-120 ms to accept a connection on a busy
# machine) would swamp what the bus costs.
#
# Before timing, each case is routed once with a stub browser that records
# its arguments (the link and the rule's profile must arrive), under strace
# when installed, to see that no temporary file is written (SQLite's
# "etilqs_*" spill of a sort, or an O_TMPFILE open). The script fails when a
# goal is missed.
#
#   bench/route_startup.sh [build folder]     (default: build/release)
#
# Build first:
#   cmake --preset release
#   cmake --build --preset release --target quenmarta quenmarta-dbus \
#     quenmarta_bench_seed quenmarta_route_timer quenmarta_route_floor
#
# Environment: ROUNDS (default 200), WARMUP (default 20), CORE (pin every
# process to this core; default: not pinned), BASELINE (another build's
# quenmarta, with its quenmarta-dbus beside it, timed in the same rounds),
# BASELINE_SQL (statements run on the baseline's copies of the data folder,
# to give it the file its own build would have stored; needs sqlite3). Each
# program reads copies of the seeded data folders of its own: what one leaves
# there (the kept write-ahead log, a migration of its own) is not the
# other's.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
rounds=${ROUNDS:-200}
warmup=${WARMUP:-20}
quenmarta=$build/src/host/quenmarta
seed=$build/bench/quenmarta_bench_seed
timer=$build/bench/quenmarta_route_timer
floor=$build/bench/quenmarta_route_floor

programs=("$quenmarta")
[[ -n ${BASELINE:-} ]] && programs=("$BASELINE" "$quenmarta")
for tool in "${programs[@]}" "$seed" "$timer" "$floor"; do
  if [[ ! -x $tool ]]; then
    echo "missing $tool: build the targets quenmarta, quenmarta-dbus, quenmarta_bench_seed," \
         "quenmarta_route_timer and quenmarta_route_floor in $build" >&2
    exit 1
  fi
done
for program in "${programs[@]}"; do
  if [[ ! -x $(dirname "$program")/quenmarta-dbus ]]; then
    echo "missing quenmarta-dbus beside $program" >&2
    exit 1
  fi
done
command -v dbus-daemon > /dev/null || { echo "missing dbus-daemon" >&2; exit 1; }
pin=()
if [[ -n ${CORE:-} ]]; then
  command -v taskset > /dev/null || { echo "missing taskset" >&2; exit 1; }
  pin=(taskset -c "$CORE")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quenmarta-route-bench.XXXXXX")
bus_pid=
cleanup() {
  [[ -n $bus_pid ]] && kill "$bus_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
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

echo "== shared libraries of $quenmarta"
# A statically linked binary loads none: ldd says so and fails.
libraries=$(ldd "$quenmarta" 2>&1 || true)
sed 's/ (0x[0-9a-f]*)//' <<< "$libraries"
if grep -Eiq 'qt|dbus|curl|x11|xcb|libfmt|spdlog|sqlite|pcre|crypto|stdc\+\+' <<< "$libraries"; then
  echo "warning: the route binary loads a library it should link statically or not at all" >&2
fi

# The databases: name, rules, filters.
databases=("small 3 2" "1k 1000 100" "10k 10000 100" "100k 100000 100")
cat > "$browser" << EOF
#!/bin/sh
echo "\$*" >> '$work/launches'
EOF
chmod +x "$browser"
for database in "${databases[@]}"; do
  read -r name rules filters <<< "$database"
  mkdir -p "$work/home-$name/data" "$work/home-$name/config"
  "$seed" "$work/home-$name/data/Quenmarta/app.db" "$browser" "$rules" "$filters"
  for p in "${!programs[@]}"; do
    cp -a "$work/home-$name/data" "$work/home-$name/data-$p"
    if [[ ${programs[$p]} == "${BASELINE:-}" && -n ${BASELINE_SQL:-} ]]; then
      sqlite3 "$work/home-$name/data-$p/Quenmarta/app.db" "$BASELINE_SQL"
    fi
  done
done

# A private session bus that offers no service and starts none.
mkdir -p "$work/runtime" "$work/runtime-without-bus"
chmod 700 "$work/runtime" "$work/runtime-without-bus"
cat > "$work/bus.conf" << EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
bus_pid=$(dbus-daemon --config-file="$work/bus.conf" --fork --print-pid)
for _ in $(seq 1 500); do
  [[ -S $work/runtime/bus ]] && break
  sleep 0.01
done
[[ -S $work/runtime/bus ]] || { echo "the private session bus did not start" >&2; exit 1; }

# The environment of a case: its database's HOME (with the program's own
# copy of the data folder), and for the session cases a GNOME desktop with or
# without a session bus.
environment_of() { # database name, session (none, bus or no-bus), program index
  local home=$work/home-$1
  local words=("HOME=$home" "XDG_DATA_HOME=$home/data-$3" "XDG_CONFIG_HOME=$home/config"
               "PATH=/usr/bin:/bin")
  case $2 in
    bus)
      words+=("XDG_CURRENT_DESKTOP=GNOME" "XDG_SESSION_TYPE=wayland"
              "XDG_RUNTIME_DIR=$work/runtime" "DBUS_SESSION_BUS_ADDRESS=unix:path=$work/runtime/bus")
      ;;
    no-bus)
      words+=("XDG_CURRENT_DESKTOP=GNOME" "XDG_SESSION_TYPE=wayland"
              "XDG_RUNTIME_DIR=$work/runtime-without-bus")
      ;;
  esac
  printf '%s\n' "${words[@]}"
}

# The cases: label, database, session, link.
cases=(
  "catch-all link, 3 rules + 2 filters|small|none|$url"
  "catch-all link, 1,000 rules (10 % regex) + 100 filters|1k|none|$url"
  "catch-all link, 10,000 rules + 100 filters|10k|none|$url"
  "catch-all link, 100,000 rules + 100 filters|100k|none|$url"
  "first-rule link, 100,000 rules + 100 filters|100k|none|$first_url"
  "GNOME session with a bus, no app rule (3 rules)|small|bus|$url"
  "GNOME session without a bus, no app rule (3 rules)|small|no-bus|$url"
)
goals=(2.5 3.5 10 70 3.5 "" "")
session_goal=1.1

command -v strace > /dev/null || echo "warning: no strace: temporary files are not looked for" >&2
temporary_files=0
echo
echo "== checked runs (stub browser that records its arguments)"
for p in "${!programs[@]}"; do
  program=${programs[$p]}
  for entry in "${cases[@]}"; do
    IFS='|' read -r label database session link <<< "$entry"
    want=$expected
    [[ $link == "$first_url" ]] && want=$first_expected
    mapfile -t words < <(environment_of "$database" "$session" "$p")
    rm -f "$work/launches"
    trace=()
    command -v strace > /dev/null && trace=(strace -f -qq -e trace=open,openat,creat -o "$work/trace")
    env -i "${words[@]}" "${trace[@]}" "$program" "$link" 2> /dev/null
    for _ in $(seq 1 500); do
      [[ -s $work/launches ]] && break
      sleep 0.01
    done
    if [[ $(cat "$work/launches" 2> /dev/null) != "$want" ]]; then
      echo "$program: unexpected launch for '$label': $(cat "$work/launches" 2> /dev/null)" >&2
      exit 1
    fi
    if [[ ${#trace[@]} -gt 0 ]] && grep -Eq 'etilqs_|O_TMPFILE' "$work/trace"; then
      echo "goal missed: $program wrote a temporary file for '$label':" >&2
      grep -E 'etilqs_|O_TMPFILE' "$work/trace" >&2
      temporary_files=1
    fi
  done
done
echo "every case opened the expected browser and profile"

# Then the no-op browser the programs start while they are timed.
rm "$browser"
cp /bin/true "$browser"

mapfile -t words < <(environment_of small none 0)
commands=(-- "${words[@]}" "$floor" "$browser" "--profile-directory=Default" "$url")
for p in "${!programs[@]}"; do
  for entry in "${cases[@]}"; do
    IFS='|' read -r label database session link <<< "$entry"
    mapfile -t words < <(environment_of "$database" "$session" "$p")
    commands+=(-- "${words[@]}" "${programs[$p]}" "$link")
  done
done
echo
echo "== $rounds rounds after $warmup warm-up rounds; [0] is the floor, then per program the cases in order"
"${pin[@]}" "$timer" "$rounds" "$warmup" "${commands[@]}" | tee "$work/times"
mapfile -t medians < <(grep -o 'wall median [0-9.]*' "$work/times" | awk '{print $3}')

failed=0
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
within() { awk -v r="$1" -v l="$2" 'BEGIN { print (r <= l) ? 1 : 0 }'; }
echo
echo "== ratios to the floor (median wall times; the floor took ${medians[0]} ms)"
[[ -n ${BASELINE:-} ]] && echo "BASELINE: $BASELINE"
echo "this build: $quenmarta"
header="| case |"
rule="|---|"
[[ -n ${BASELINE:-} ]] && header+=" BASELINE |" rule+="---|"
header+=" this build |"
rule+="---|"
echo "$header goal |"
echo "$rule---|"
count=${#cases[@]}
for c in $(seq 0 $((count - 1))); do
  IFS='|' read -r label _ <<< "${cases[$c]}"
  line="| $label |"
  for p in $(seq 0 $((${#programs[@]} - 1))); do
    line+=" $(ratio "${medians[$((1 + p * count + c))]}" "${medians[0]}")× |"
  done
  echo "$line ${goals[$c]:+≤ ${goals[$c]}×} |"
done
line="| GNOME session with a bus / without a bus |"
for p in $(seq 0 $((${#programs[@]} - 1))); do
  line+=" $(ratio "${medians[$((1 + p * count + 5))]}" "${medians[$((1 + p * count + 6))]}")× |"
done
echo "$line ≤ ${session_goal}× |"

echo
echo "== goals ($quenmarta)"
check() { # description, holds (0/1)
  if [[ $2 == 1 ]]; then echo "met:    $1"; else echo "missed: $1"; failed=1; fi
}
last=$((1 + (${#programs[@]} - 1) * count))
for c in $(seq 0 $((count - 1))); do
  [[ -n ${goals[$c]} ]] || continue
  IFS='|' read -r label _ <<< "${cases[$c]}"
  r=$(ratio "${medians[$((last + c))]}" "${medians[0]}")
  check "$label: ${r}x the floor (at most ${goals[$c]}x)" "$(within "$r" "${goals[$c]}")"
done
r=$(ratio "${medians[$((last + 5))]}" "${medians[$((last + 6))]}")
check "GNOME session with a bus: ${r}x the route without a bus (at most ${session_goal}x)" \
  "$(within "$r" "$session_goal")"
if command -v strace > /dev/null; then
  check "no temporary file written" "$((1 - temporary_files))"
fi
exit "$failed"
