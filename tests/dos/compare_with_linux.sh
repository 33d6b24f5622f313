#!/usr/bin/env bash
# Runs QUIPSTOW.COM in DOSBox and on the FreeDOS kernel in qemu, and the
# Linux build of the same source, on the same inputs, each in a directory of
# its own, and checks that all end with the same status, write the same
# console bytes, write nothing on standard output and leave the same files.
# Where the hosts name a thing apart (NUL and /dev/null, a backslash and a
# slash), each gets its own spelling. Every DOS run goes through
# RUNCASE.COM, which also fails a run that leaves the system's break
# checking off; all of them run in one DOSBox session and one FreeDOS boot,
# from one batch file. Then the checks that only the DOS build has: a break
# key pressed during an import (BRKTEST.COM raises int 23h itself, as
# DOSBox never does) and the probe of the vectors and the break setting
# (VECTEST.COM). Without the FreeDOS diskette or qemu (see freedos_run.sh)
# the FreeDOS side is skipped, saying why.
#
# Usage: compare_with_linux.sh DOS_BUILD_DIRECTORY LINUX_QUIPSTOW
set -euo pipefail

build=$(realpath "$1")
linux=$(realpath "$2")
sample=$(realpath "$(dirname "$0")/../../examples/PXTAG.TXT")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
drive="$work/dos"
mkdir -p "$work/linux" "$drive/R"
cp "$build"/{QUIPSTOW,RUNCASE,BRKTEST,VECTEST}.COM "$drive/"
batch="$drive/CASES.BAT"
printf '@ECHO OFF\r\n' >"$batch"

folder=""  # the case's directory, the same name on both sides
runs=0
declare -A run_names

# A case's directory on both sides, filled by the command that follows.
case_in() {  # FOLDER COMMAND...
  folder=$1
  shift
  mkdir "$work/linux/$folder" "$drive/$folder"
  (cd "$work/linux/$folder" && "$@")
  (cd "$drive/$folder" && "$@")
  printf 'CD \\%s\r\n' "$folder" >>"$batch"
}

linux_run() {  # ID ARGUMENT...
  local id=$1
  shift
  (cd "$work/linux/$folder" &&
    "$linux" "$@" >"../$id.out" 2>"../$id.err" </dev/null;
    echo $? >"../$id.status") || true
}

# A DOS run into the batch file, under the next run's id.
dos_run() {  # NAME PROGRAM ARGUMENT...
  runs=$((runs + 1))
  id=$(printf 'R%03d' "$runs")
  run_names[$id]=$1
  local line="\\RUNCASE.COM \\R\\$id \\$2"
  shift 2
  (($#)) && line+=" $*"
  printf '%s\r\n' "$line" >>"$batch"
}

# One run on each side, each with its own spelling of the arguments.
run_apart() {  # NAME LINUX_ARGUMENT... -- DOS_PROGRAM DOS_ARGUMENT...
  local name=$1
  shift
  local linux_arguments=()
  while [[ $1 != -- ]]; do
    linux_arguments+=("$1")
    shift
  done
  shift
  dos_run "$name" "$@"
  linux_run "$id" "${linux_arguments[@]}"
}

run() {  # NAME ARGUMENT...
  local name=$1
  shift
  run_apart "$name" "$@" -- QUIPSTOW.COM "$@"
}

# A run of a DOS test program, whose console and status are known.
dos_only() {  # NAME STATUS CONSOLE PROGRAM ARGUMENT...
  local name=$1 status=$2 console=$3
  shift 3
  dos_run "$name" "$@"
  : >"$work/linux/$id.out"
  printf '%s' "$console" >"$work/linux/$id.err"
  echo "$status" >"$work/linux/$id.status"
}

texts() {
  cp "$sample" PXTAG.TXT
  # CR LF, LF alone, CR alone, empty lines, a long line, bytes 128 to 255,
  # blanks, a tab, and a last line without its line end.
  printf 'crlf\r\nlf only\nthen cr\r\r\n\r\n%080d\r\n\x80\xe9\xff\r\n  \r\n\tx\r\nlast' 7 \
    >EDGE.TXT
  printf 'old line\r\n\x1a after the mark\r\n' >MARKED.TXT
  printf 'too short' >SHORT.TAG
  : >EMPTY.TXT
  printf 'PXTAG\x01\x00\xfe\xff%055d' 0 | tr 0 '\0' >MINUS2.TAG
  mkdir SUB
  printf 'in a directory\r\n' >SUB/A.TXT
  # Records of every length byte that matters, behind a header that is no
  # PXTAG one, and 10 bytes past the last whole record.
  {
    printf 'NOTAG\x07\x00\x00\x00%055d' 0 | tr 0 '\0'
    printf '\x00%063d' 0 | tr 0 '\0'
    printf '\xc8%063d' 0 | tr 0 'z'
    printf '\x37%063d' 0 | tr 0 'y'
    printf 'trailing..'
  } >ODD.TAG
  printf 'a\rb\r\rc\x1ad\r\n' >CR.TXT
}

# Enough lines to take several blocks of the text buffer each way.
long_text() {
  for i in $(seq 1 3000); do printf 'tag line number %05d of the long text\r\n' "$i"; done >LONG.TXT
}

case_in D01 texts
run "usage screen" '/?'
run "import with the default names"
run "import appends, all line ends" edge.txt
run "extraction" /x px.tag out.txt
run "extraction appends at the mark" -x PX.TAG marked.txt
run "extraction into the default text" /X
run "extraction again onto the same text" /X
run "swapped names, extraction" /x out.txt px.tag
run "swapped names, import" px.tag pxtag.txt
run "empty text into a new tag file" empty.txt empty.tag
run_apart "a name in a directory" sub/a.txt sub/a.tag -- \
  QUIPSTOW.COM 'sub\a.txt' 'sub\a.tag'
run "missing input" missing.txt
run "missing tag file" /x missing.tag
run "tag file too short" /x short.tag new.txt
run "current index below -1" /x minus2.tag minus2.txt
run_apart "tag file in a missing directory" edge.txt nodir/px.tag -- \
  QUIPSTOW.COM edge.txt 'nodir\px.tag'
run "a directory as the input" sub
run "third name" a.txt b.tag c.txt
run "wildcard" '*.txt'
run "option with another letter" /y
run "option letter anywhere, doubled" px.tag -xyz /X twice.txt
run "odd records extracted" /x odd.tag odd.txt
run "odd records extracted again, the index wrapped" /x odd.tag odd.txt
run "lines after the trailing bytes" cr.txt odd.tag
run "CR alone and the end-of-file mark" cr.txt cr.tag
run "the new records extracted" /x cr.tag
run_apart "input and output the same file" edge.txt ./EDGE.TXT -- \
  QUIPSTOW.COM edge.txt '.\EDGE.TXT'
run_apart "device as the tag file, import" edge.txt /dev/null -- \
  QUIPSTOW.COM edge.txt NUL
run_apart "device as the tag file, extraction" /x /dev/null dev.txt -- \
  QUIPSTOW.COM /x nul dev.txt

case_in D02 long_text
run "long import" long.txt
run "long import again" long.txt
run "long extraction" /x px.tag back.txt

# The break key during an import: the import completes, the tag file is
# closed with its header, as the Linux build's import leaves it, then ^C and
# status 255.
case_in D03 long_text
dos_only "break key during an import" 255 $'^C\r\n' BRKTEST.COM long.txt
linux_run twin long.txt
dos_only "vectors and break setting put back" 0 "" VECTEST.COM

source "$(dirname "$0")/../support/check_record.sh"

# The checks of one DOS's run of the batch, in its own copy of the drive.
check_dos() {  # LABEL DRIVE
  local label=$1 drive=$2 id name status folder
  for id in $(printf '%s\n' "${!run_names[@]}" | sort); do
    name="$label: ${run_names[$id]}"
    status=$(cat "$work/linux/$id.status")
    record "$name: status $status / $(cat -v "$drive/R/$id.RC" 2>&1)" \
      cmp -s "$drive/R/$id.RC" <(printf '%s\r\n' "$status")
    record "$name: console" cmp -s "$work/linux/$id.err" "$drive/R/$id.CON"
    record "$name: nothing on standard output" \
      test ! -s "$work/linux/$id.out" -a ! -s "$drive/R/$id.OUT"
  done
  for folder in D01 D02 D03; do
    record "$label: files of $folder" diff -r "$work/linux/$folder" "$drive/$folder"
  done
}

here=$(dirname "$0")
cp -r "$drive" "$work/dosbox"
bash "$here/dosbox_run.sh" "$work/dosbox" CASES.BAT 120
check_dos DOSBox "$work/dosbox"
if why=$(bash "$here/freedos_run.sh" --ready); then
  cp -r "$drive" "$work/freedos"
  bash "$here/freedos_run.sh" "$work/freedos" CASES.BAT 120
  check_dos FreeDOS "$work/freedos"
else
  echo "FreeDOS side skipped: $why"
fi

report_checks
