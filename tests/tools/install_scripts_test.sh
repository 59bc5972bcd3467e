#!/usr/bin/env bash
# tools/install-deps waits for the package manager's lock, and tools/run
# installs the programs under the user's prefix and runs the installed one.
# The package manager, sudo and cmake are stand-ins on a private PATH that
# record their arguments; nothing is installed or built.
# Usage: install_scripts_test.sh <source dir>
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home"
calls="$work/calls"
stub() {
  printf '#!/bin/sh\n%s\n' "$2" > "$work/bin/$1"
  chmod +x "$work/bin/$1"
}
stub apt-get "echo \"apt-get \$*\" >> '$calls'"
stub sudo 'exec "$@"'
# Every package counts as missing.
stub dpkg-query 'exit 1'
stub cmake "echo \"cmake \$*\" >> '$calls'"
failed=0
expect() {
  if ! grep -qxF -- "$1" "$calls"; then
    echo "expected the call: $1"
    failed=1
  fi
}

PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" "$source_dir/tools/install-deps"
expect "apt-get -o DPkg::Lock::Timeout=1200 update"
if ! grep -qE '^apt-get -o DPkg::Lock::Timeout=1200 install -y --no-install-recommends .*xdg-utils' "$calls"; then
  echo "apt-get install does not wait for the lock"
  failed=1
fi
: > "$calls"
PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" QUENMARTA_APT_LOCK_WAIT=7 \
  "$source_dir/tools/install-deps"
expect "apt-get -o DPkg::Lock::Timeout=7 update"

# tools/run: the installed program runs, with the arguments, from the
# prefix; a relative prefix is taken from the clone's folder.
: > "$calls"
mkdir -p "$work/home/.local/bin"
printf '#!/bin/sh\necho "installed quenmarta $*"\n' > "$work/home/.local/bin/quenmarta"
chmod +x "$work/home/.local/bin/quenmarta"
stub dpkg-query "echo 'install ok installed'"
out="$(PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" "$source_dir/tools/run" https://a.example/)"
if [[ "$out" != "installed quenmarta https://a.example/" ]]; then
  echo "tools/run did not run the installed program: $out"
  failed=1
fi
expect "cmake --preset install"
expect "cmake --build --preset install"
expect "cmake --install build/install --prefix $work/home/.local"
if grep -q "apt-get" "$calls"; then
  echo "apt-get ran with every package installed"
  failed=1
fi
: > "$calls"
out="$(cd "$work" && PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" \
  "$source_dir/tools/install-programs" relative/prefix)"
if [[ "$out" != "$source_dir/relative/prefix" ]]; then
  echo "a relative prefix is not taken from the clone's folder: $out"
  failed=1
fi
expect "cmake --install build/install --prefix $source_dir/relative/prefix"
exit "$failed"
