#!/usr/bin/env bash
# Checks RUNCASE.COM in DOSBox and on FreeDOS (where freedos_run.sh is
# ready; else that half is skipped, saying why) before any test relies on
# it: a program's standard output, its console, its exit code and its
# command tail, to the byte, and a program that leaves the break checking
# off is told.
#
# Usage: check_runner.sh DOS_BUILD_DIRECTORY
set -euo pipefail

build=$(realpath "$1")
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/c" "$work/c/r"
cp "$build/RUNCASE.COM" "$build/RUNCHECK.COM" "$work/c/"
printf '@ECHO OFF\r\nRUNCASE R\\A RUNCHECK.COM 42 x  y\r\nRUNCASE R\\B RUNCHECK.COM 0 OFF\r\nRUNCASE R\\C RUNCHECK.COM\r\n' \
  >"$work/c/CASES.BAT"

failed=0
expect() {  # FILE, then its bytes as printf gives them
  local file=$1
  shift
  if ! cmp -s "$drive/r/$file" <(printf "$@"); then
    echo "FAILED: $label: $file holds '$(cat -v "$drive/r/$file" 2>&1)'"
    failed=1
  fi
}
check() {  # LABEL DRIVE
  label=$1 drive=$2
  expect A.OUT 'out\r\n'
  expect A.CON '[ 42 x  y]\r\n'
  expect A.RC '42\r\n'
  expect B.RC '0\r\nBREAK CHECKING LEFT OFF\r\n'
  expect C.CON '[]\r\n'
  expect C.RC '0\r\n'
}

cp -r "$work/c" "$work/dosbox"
bash "$here/dosbox_run.sh" "$work/dosbox" CASES.BAT 30
check DOSBox "$work/dosbox"
if why=$(bash "$here/freedos_run.sh" --ready); then
  cp -r "$work/c" "$work/freedos"
  bash "$here/freedos_run.sh" "$work/freedos" CASES.BAT 30
  check FreeDOS "$work/freedos"
else
  echo "FreeDOS half skipped: $why"
fi
((failed == 0)) && echo "the runner passes on output, console, tail and exit code"
