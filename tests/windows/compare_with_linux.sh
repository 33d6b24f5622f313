#!/usr/bin/env bash
# Runs quipstow.exe under wine and the Linux build of the same source on the
# same inputs, each in a folder of its own, and checks that both end with the
# same status, write the same console bytes and leave the same files. Where
# the hosts name a thing apart (NUL and /dev/null, a name each system can't
# take, a theta in a batch file and its byte on Linux, a program path with
# forward slashes started from cmd), each gets its own spelling. Then
# the one check that only the Windows build has: CON as the output text, in
# a terminal, shows the tag lines.
#
# Usage: compare_with_linux.sh QUIPSTOW_EXE LINUX_QUIPSTOW
# WINE names wine's loader (by default wine64 or wine on the path, or Debian's
# /usr/lib/wine/wine64); the caller sets WINEPREFIX and keeps a wineserver up.
set -euo pipefail

exe=$(realpath "$1")
linux=$(realpath "$2")
wine=${WINE:-$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)}
sample=$(realpath "$(dirname "$0")/../../examples/PXTAG.TXT")
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
# The work folder as Windows names it (wine's drive Z: is the root), and a
# copy of the program there, outside the folders that are compared.
windows_work="Z:${work//\//\\}"
mkdir "$work/quipstow"
cp "$exe" "$work/quipstow/quipstow.exe"

source "$(dirname "$0")/../support/check_record.sh"

# Both folders start from the same files; `both` runs keep what the runs
# before them left.
fresh() {
  rm -rf "$work/linux" "$work/windows"
  mkdir "$work/linux" "$work/windows"
  (cd "$work/linux" && "$@")
  (cd "$work/windows" && "$@")
}

run_in() {  # FOLDER PROGRAM... ARGUMENTS...
  local folder=$1
  shift
  (cd "$work/$folder" && "$@" >"../$folder.out" 2>"../$folder.err" </dev/null;
   echo $? >"../$folder.status") || true
}

same_outcome() {  # NAME
  local name=$1
  cd "$work"
  record "$name: status $(cat linux.status) / $(cat windows.status)" \
    cmp -s linux.status windows.status
  record "$name: console" cmp -s linux.err windows.err
  record "$name: nothing on standard output" \
    test ! -s linux.out -a ! -s windows.out
  record "$name: files" diff -r linux windows
  cd - >/dev/null
}

both() {  # NAME ARGUMENTS...
  local name=$1
  shift
  run_in linux "$linux" "$@"
  run_in windows "$wine" "$exe" "$@"
  same_outcome "$name"
}

# Where the hosts spell a case apart: the Linux build's arguments, then
# after -- what wine runs (the program and its arguments, or cmd).
each() {  # NAME LINUX_ARGUMENT... -- WINDOWS_COMMAND...
  local name=$1
  shift
  local linux_arguments=()
  while [[ $1 != -- ]]; do
    linux_arguments+=("$1")
    shift
  done
  shift
  run_in linux "$linux" "${linux_arguments[@]}"
  run_in windows "$wine" "$@"
  same_outcome "$name"
}

texts() {
  cp "$sample" PXTAG.TXT
  # CR LF, LF alone, CR alone, empty lines, a long line, bytes 128 to 255,
  # blanks, and a last line without its line end.
  printf 'crlf\r\nlf only\nthen cr\r\r\n\r\n%080d\r\n\x80\xe9\xff\r\n  \r\nlast' 7 \
    >edge.txt
  printf 'old line\r\n\x1a after the mark\r\n' >marked.txt
  printf 'too short' >short.tag
}

fresh texts
both "usage screen" '/?'
both "import with the default names"
both "import appends" edge.txt
both "extraction" /x px.tag out.txt
both "extraction appends at the mark" -x PX.TAG marked.txt
both "extraction into the default text" /X
# The two names the wrong way round: the tag file in the text's place.
both "swapped names, extraction" /x out.txt px.tag
both "swapped names, import" px.tag pxtag.txt
both "missing input" missing.txt
both "tag file too short" /x short.tag new.txt
each "device as the tag file, import" edge.txt /dev/null -- "$exe" edge.txt NUL
each "device as the tag file, extraction" /x /dev/null dev.txt -- \
  "$exe" /x nul dev.txt
# A device name with a directory part or an extension is the device too.
each "another device as the tag file, import" edge.txt /dev/zero -- \
  "$exe" edge.txt 'sub\com1.tag'
each "another device as the tag file, extraction" /x /dev/zero zero.txt -- \
  "$exe" /x nul.tag zero.txt
each "a name the system can't take" /x px.tag px.tag/out.txt -- \
  "$exe" /x px.tag 'a<b.txt'
# A batch file holds its names in the OEM code page, 0xE9 a capital theta.
printf '@%s\\quipstow\\quipstow.exe \xe9x.txt\r\n' "$windows_work" >"$work/oem.bat"
each "a name in the OEM code page" $'\xe9x.txt' -- cmd /c "$windows_work\\oem.bat"
# A launcher's forward-slash path of the program, in a folder of its name.
each "forward-slash path of the program" /x -- \
  cmd /c "${windows_work//\\//}/quipstow/quipstow.exe" /x
both "third name" a.txt b.tag c.txt
both "wildcard" '*.txt'
chmod a-w "$work/linux/OUT.TXT" "$work/windows/OUT.TXT"
both "read-only output text" /x px.tag out.txt

# A new tag file named whole in a folder whose path on Windows is 240
# characters long: its name fits MAX_PATH, its hidden temporary name, 30
# characters longer, would not as it is.
windows_folder="$windows_work\\windows\\"
deep=$(printf 'd%.0s' $(seq $((240 - ${#windows_folder}))))
fresh texts
mkdir "$work/linux/$deep" "$work/windows/$deep"
each "a new tag file in a folder near the path limit" edge.txt \
  "$work/linux/$deep/px.tag" -- "$exe" edge.txt "$windows_folder$deep\\px.tag"

# Wine draws the console with terminal sequences, a blank at times as a
# cursor move: those become blanks again, the rest is dropped.
printf 'first line\r\nthe second line\r\n' >"$work/shown.txt"
record "import for the console" \
  bash -c "cd '$work' && '$wine' '$exe' shown.txt shown.tag </dev/null"
shown=$(cd "$work" && script -qec "'$wine' '$exe' /x shown.tag con" /dev/null \
  </dev/null | perl -pe 's/\e\[(\d+)C/" " x $1/ge; s/\e\[[0-9;?]*[A-Za-z]//g;
  s/\r//g' | grep -v '^$' || true)
record "CON shows the tag lines on the console" \
  test "$shown" = "$(printf 'first line\nthe second line')"

report_checks
