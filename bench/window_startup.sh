#!/usr/bin/env bash
# Times the window: `quenmarta --ui` (which execs quenmarta-ui) from the
# exec until the main window's first frame, offscreen with Qt Quick's
# software renderer, over a database of 1,000 rules, run by run in turn with
# a floor (quenmarta_bench_window_floor: a Qt Quick window with one Text),
# and prints the ratio of the medians; reports the peak resident memory of
# those runs; then scrolls the lists of 1,000 and 10,000 rules from top to
# bottom, one step of three quarters of a page per frame, each step timed
# from before the scroll position is set through the frame that shows it,
# and reports the step times.
#
#   bench/window_startup.sh [build folder]     (default: build/release)
#
# Build first:
#   cmake --preset release
#   cmake --build --preset release --target quenmarta quenmarta-ui \
#     quenmarta_bench_window_seed quenmarta_bench_window_floor \
#     quenmarta_window_driver
#
# Environment: RUNS (default 20), RULES (default 1000), SCROLL_RULES
# (default 10000), DEFAULT_LISTED (default 1, see prepare).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
runs=${RUNS:-20}
rules=${RULES:-1000}
scroll_rules=${SCROLL_RULES:-10000}
quenmarta=$build/src/host/quenmarta
seed=$build/bench/quenmarta_bench_window_seed
floor=$build/bench/quenmarta_bench_window_floor
plugins=$build/window-driver

for tool in "$quenmarta" "$build/src/host/quenmarta-ui" "$seed" "$floor"; do
  [[ -x $tool ]] || { echo "missing $tool: build the targets named above in $build" >&2; exit 1; }
done
[[ -d $plugins/generic ]] || { echo "missing the window driver in $plugins" >&2; exit 1; }
command -v python3 > /dev/null || { echo "missing python3" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quenmarta-window-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One data set: a home with its data folder filled by the seed. As on most
# desktops, the user's mimeapps.list names a default browser (an installed
# entry that is not Quenmarta), so whether Quenmarta is the default is read
# from it; DEFAULT_LISTED=0 leaves the lists out, and the program then asks
# xdg-mime, whose shell script costs about a second of CPU.
prepare() {
  local home=$1 count=$2
  mkdir -p "$home/home" "$home/data/applications" "$home/config" "$home/runtime" "$home/shared"
  chmod 700 "$home/runtime"
  if [[ ${DEFAULT_LISTED:-1} != 0 ]]; then
    printf '[Desktop Entry]\nType=Application\nName=Web Reader\nExec=/bin/true %%u\n' \
      > "$home/data/applications/web-reader.desktop"
    printf '[Default Applications]\nx-scheme-handler/https=web-reader.desktop;\n' \
      > "$home/config/mimeapps.list"
  fi
  "$seed" "$home/data/Quenmarta/app.db" /bin/true "$count"
}
prepare "$work/start" "$rules"
prepare "$work/scroll" "$scroll_rules"

python3 - "$quenmarta" "$floor" "$plugins" "$work" "$runs" "$rules" "$scroll_rules" << 'PY'
import os, statistics, sys, time

quenmarta, floor, plugins, work, runs, rules, scroll_rules = sys.argv[1:8]
runs = int(runs)

def run(home, mode, program=None):
    command = [quenmarta, "--ui"] if program is None else [program]
    report = os.path.join(work, "report")
    if os.path.exists(report):
        os.remove(report)
    env = {
        "HOME": f"{home}/home", "XDG_DATA_HOME": f"{home}/data",
        "XDG_CONFIG_HOME": f"{home}/config", "XDG_RUNTIME_DIR": f"{home}/runtime",
        "XDG_DATA_DIRS": f"{home}/shared", "PATH": "/usr/bin:/bin",
        # No feed to read: the updater's first check fails at once.
        "QUENMARTA_UPDATE_FEED": "http://127.0.0.1:9/releases/linux-x64",
        "QT_QPA_PLATFORM": "offscreen", "QT_QUICK_BACKEND": "software",
        "QT_PLUGIN_PATH": plugins, "QT_QPA_GENERIC_PLUGINS": "quenmartadriver",
        "QUENMARTA_DRIVER_REPORT": report, "QUENMARTA_DRIVER_MODE": mode,
    }
    devnull = os.open(os.devnull, os.O_RDWR)
    started = time.monotonic_ns()
    pid = os.posix_spawn(command[0], command, env,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                       (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status, usage = os.wait4(pid, 0)
    os.close(devnull)
    events = {}
    with open(report) as lines:
        for line in lines:
            fields = line.split()
            events.setdefault(fields[0], (int(fields[1]), fields[2:]))
    if os.waitstatus_to_exitcode(status) != 0 or "failed" in events or "frame" not in events:
        sys.exit(f"the window run failed: status {status}, report {events}")
    return started, events, usage.ru_maxrss / 1024

firsts, floors, peaks = [], [], []
run(f"{work}/start", "first-frame")  # warm the file caches
run(f"{work}/start", "first-frame", floor)
for _ in range(runs):
    started, events, _ = run(f"{work}/start", "first-frame", floor)
    floors.append((events["frame"][0] - started) / 1e6)
    started, events, peak = run(f"{work}/start", "first-frame")
    firsts.append((events["frame"][0] - started) / 1e6)
    peaks.append(peak)
print(f"first frame, {rules} rules, {runs} runs: median {statistics.median(firsts):.1f} ms, "
      f"min {min(firsts):.1f} ms, max {max(firsts):.1f} ms")
print(f"one-Text window, same runs: median {statistics.median(floors):.1f} ms, "
      f"min {min(floors):.1f} ms, max {max(floors):.1f} ms")
print(f"first frame / one-Text window: {statistics.median(firsts) / statistics.median(floors):.2f}x "
      f"(target: at most 2x)")
print(f"peak resident memory: median {statistics.median(peaks):.1f} MiB, "
      f"max {max(peaks):.1f} MiB (target: under 80 MiB)")

for count, home in ((rules, f"{work}/start"), (scroll_rules, f"{work}/scroll")):
    _, events, peak = run(home, "scroll")
    steps, median, p95, worst = events["frames"][1]
    print(f"scroll step, {count} rules: {steps} steps, median {int(median) / 1000:.1f} ms, "
          f"95th percentile {int(p95) / 1000:.1f} ms, worst {int(worst) / 1000:.1f} ms "
          f"(target: 95th percentile at most 16 ms); peak memory {peak:.1f} MiB")
PY
