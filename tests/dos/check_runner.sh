#!/usr/bin/env bash
# Checks RUNCASE.COM in DOSBox before any test relies on it: a program's
# standard output, its console, its exit code and its command tail, to the
# byte, and a program that leaves the break checking off is told.
#
# Usage: check_runner.sh DOS_BUILD_DIRECTORY
set -euo pipefail

build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/c" "$work/c/r"
cp "$build/RUNCASE.COM" "$build/RUNCHECK.COM" "$work/c/"
printf '@ECHO OFF\r\nRUNCASE R\\A RUNCHECK.COM 42 x  y\r\nRUNCASE R\\B RUNCHECK.COM 0 OFF\r\nRUNCASE R\\C RUNCHECK.COM\r\n' \
  >"$work/c/CASES.BAT"
bash "$(dirname "$0")/dosbox_run.sh" "$work/c" CASES.BAT 30

failed=0
expect() {  # FILE, then its bytes as printf gives them
  local file=$1
  shift
  if ! cmp -s "$work/c/r/$file" <(printf "$@"); then
    echo "FAILED: $file holds '$(cat -v "$work/c/r/$file" 2>&1)'"
    failed=1
  fi
}
expect A.OUT 'out\r\n'
expect A.CON '[ 42 x  y]\r\n'
expect A.RC '42\r\n'
expect B.RC '0\r\nBREAK CHECKING LEFT OFF\r\n'
expect C.CON '[]\r\n'
expect C.RC '0\r\n'
((failed == 0)) && echo "the runner passes on output, console, tail and exit code"
