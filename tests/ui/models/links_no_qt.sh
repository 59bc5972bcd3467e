#!/bin/sh
# Fails when the program given links a Qt library, or cannot be inspected.
set -u
program="$1"
libraries=$(ldd "$program" 2>&1)
status=$?
case "$libraries" in
  *"not a dynamic executable"*) echo "static: $program"; exit 0 ;;
esac
if [ $status -ne 0 ]; then
  echo "ldd failed on $program: $libraries"
  exit 1
fi
if printf '%s\n' "$libraries" | grep -i 'libQt'; then
  echo "$program links Qt"
  exit 1
fi
# ldd lists at least the C library of a dynamic program.
printf '%s\n' "$libraries" | grep -q 'libc\.so' || { echo "unexpected ldd output: $libraries"; exit 1; }
echo "no Qt in $program"
