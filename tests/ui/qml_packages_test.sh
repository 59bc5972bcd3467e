#!/usr/bin/env bash
# Every QML module the window imports, and every module those import in
# turn, must come from a Debian package that tools/install-deps installs.
# Usage: qml_packages_test.sh <source dir> <Qt's QML folder>
set -euo pipefail
source_dir="$1"
qml_dir="$2"
listed="$(sed -e 's/#.*//' "$source_dir/tools/install-deps")"

declare -A seen=()
queue=()
while read -r module; do
  queue+=("$module")
done < <(grep -rhoE '^import +[A-Za-z][A-Za-z0-9.]*' --include='*.qml' "$source_dir/src/ui" |
           awk '{print $2}' | grep -v '^Quenmarta' | sort -u)

failed=0
while ((${#queue[@]} > 0)); do
  module="${queue[0]}"
  queue=("${queue[@]:1}")
  [[ -n "${seen[$module]:-}" ]] && continue
  seen[$module]=1
  qmldir="$qml_dir/${module//.//}/qmldir"
  if [[ ! -f "$qmldir" ]]; then
    echo "QML module $module is not installed ($qmldir)"
    failed=1
    continue
  fi
  package="$(dpkg-query -S "$qmldir" 2>/dev/null | head -n1 | cut -d: -f1)"
  if [[ -z "$package" ]]; then
    echo "no package holds $qmldir"
    failed=1
  elif ! grep -qE "(^|[[:space:]])${package//./\\.}([[:space:]]|$)" <<<"$listed"; then
    echo "QML module $module comes from $package, which tools/install-deps does not install"
    failed=1
  fi
  while read -r next; do
    queue+=("$next")
  done < <(awk '$1 == "import" || $1 == "depends" {print $2}' "$qmldir")
done
if ((failed == 0)); then echo "${#seen[@]} QML modules, all from listed packages"; fi
exit "$failed"
