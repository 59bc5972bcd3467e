#!/usr/bin/env bash
# The route program, started once per link, loads no Qt, D-Bus or HTTP
# library. Usage: route_libraries_test.sh <the quenmarta program>
set -euo pipefail
program="$1"
libraries="$(ldd "$program" 2>&1 || true)"
if grep -q 'not a dynamic executable' <<<"$libraries"; then
  echo "$program is linked statically: it loads no library"
  exit 0
fi
if ! grep -q 'libc\.so' <<<"$libraries"; then
  echo "ldd did not list the C library of $program:"
  echo "$libraries"
  exit 1
fi
forbidden="$(grep -iE 'libQt|libdbus|libsdbus|libsystemd|libcurl|libnghttp|libssl|libgnutls' <<<"$libraries" || true)"
if [[ -n "$forbidden" ]]; then
  echo "$program loads libraries that belong to the window or the updater:"
  echo "$forbidden"
  exit 1
fi
echo "$libraries"
