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
# (VECTEST.COM). On FreeDOS alone, from batches of their own, what only a
# real kernel shows: read-only files (the Linux build runs as another user
# there), diskettes of 160 and 360 KiB that fill (the Linux build under a
# limit of the file size at what the diskette holds), and 200 runs in one
# boot that leave the memory, the vectors and the break setting as they
# were (SYSSTATE.COM). Without the FreeDOS diskette or qemu (see
# freedos_run.sh) the FreeDOS side is skipped, saying why.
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
cp "$build"/{QUIPSTOW,RUNCASE,BRKTEST,VECTEST,SYSSTATE}.COM "$drive/"
batch="$drive/CASES.BAT"
printf '@ECHO OFF\r\n' >"$batch"

folder=""  # the case's directory, the same name on both sides
runs=0
declare -A run_names
# What runs the Linux build: a user of its own where files are read-only,
# for root writes them anyway; a limit of the file size where a disk fills.
linux_runner=()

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
    "${linux_runner[@]}" "$linux" "$@" >"../$id.out" 2>"../$id.err" </dev/null;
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
run "a directory as the output text" /x px.tag sub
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

dos_folders=(D01 D02 D03)
dos_runs=$runs

# What only a real DOS kernel shows, on FreeDOS alone, from a batch of its
# own: files with the read-only attribute, disks of real FAT sizes that
# fill, and 200 runs in one boot that leave the system as they found it.
batch="$drive/FREEDOS.BAT"
printf '@ECHO OFF\r\n' >"$batch"

read_only_files() {
  printf 'a read-only text\r\n' >RO.TXT
  "$linux" RO.TXT RO.TAG
  cp RO.TAG TAGS.TAG
  printf 'kept\r\n' >ROOUT.TXT
  chmod a+rw ./*
  chmod a-w RO.TXT RO.TAG ROOUT.TXT
  chmod a+rwx .
}
case_in D04 read_only_files
chmod a+rx "$work" "$work/linux"
linux_runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
run "read-only text, import" ro.txt new.tag
run "read-only tag file, import" ro.txt ro.tag
run "read-only tag file, extraction" /x ro.tag new.txt
run "read-only text, extraction" /x tags.tag roout.txt
linux_runner=()

# A diskette of a real size as drive B:, which the runs fill: an import
# appending to a tag file there, then, with the diskette emptied, an
# extraction into a new text there. The Linux build runs under a limit of
# the file's size at what the diskette holds.
ten_thousand_lines() {
  for i in $(seq 1 10000); do printf 'tag line number %05d of the long text\r\n' "$i"; done >LONG.TXT
  "$linux" LONG.TXT LONG.TAG
}
free_bytes() {  # IMAGE: what its file system has free
  mdir -i "$1" ::/ | sed -n 's/ bytes free//p' | tr -d ' '
}
diskette_cases() {  # KIB
  local kib=$1 b="$work/linux/B$1"
  mkdir "$b"
  printf 'PXTAG\x01\x00\xff\xff%055d' 0 | tr 0 '\0' >"$b/OLD.TAG"
  printf '\x03old%060d' 0 | tr 0 '\0' >>"$b/OLD.TAG"
  mformat -C -i "$work/B$kib.IMG" -f "$kib" ::
  local room
  room=$(free_bytes "$work/B$kib.IMG")
  mcopy -i "$work/B$kib.IMG" "$b/OLD.TAG" ::/
  linux_runner=(prlimit "--fsize=$room")
  run_apart "$kib KiB diskette fills, import" long.txt "$b/OLD.TAG" -- \
    QUIPSTOW.COM long.txt 'B:\OLD.TAG'
  mv "$b/OLD.TAG" "$work/linux/$folder/FULL.TAG"
  printf 'COPY /B B:\\OLD.TAG FULL.TAG >NUL\r\nDEL B:\\OLD.TAG\r\n' >>"$batch"
  run_apart "$kib KiB diskette fills, extraction" /x long.tag "$b/OUT.TXT" -- \
    QUIPSTOW.COM /x long.tag 'B:\OUT.TXT'
  linux_runner=()
}
case_in D05 ten_thousand_lines
diskette_cases 160

# 200 runs straight from the batch, between two reports of the memory, the
# vectors and the break setting, which must be the same; the files they
# leave are compared with the Linux build's.
bare_run() {  # ARGUMENT...
  printf '\\QUIPSTOW.COM %s >NUL\r\n' "$*" >>"$batch"
  (cd "$work/linux/$folder" && "$linux" "$@" >/dev/null 2>&1) || true
}
case_in D06 eval "printf 'one\\r\\ntwo\\r\\n' >TWO.TXT"
printf '\\SYSSTATE.COM >\\R\\BEFORE.TXT\r\n' >>"$batch"
for i in $(seq 1 50); do
  bare_run two.txt
  bare_run /x px.tag "back$i.txt"
  bare_run missing.txt
  bare_run /x missing.tag
done
printf '\\SYSSTATE.COM >\\R\\AFTER.TXT\r\n' >>"$batch"
freedos_folders=(D04 D05 D06)
freedos_runs=$runs

# The larger diskette, in a boot of its own.
batch="$drive/DISK360.BAT"
printf '@ECHO OFF\r\n' >"$batch"
case_in D07 ten_thousand_lines
diskette_cases 360

source "$(dirname "$0")/../support/check_record.sh"

# The checks of one DOS's run of a batch, in its own copy of the drive: the
# runs from FIRST to LAST and the folders named.
check_dos() {  # LABEL DRIVE FIRST LAST FOLDER...
  local label=$1 drive=$2 first=$3 last=$4 id name status folder n
  shift 4
  for ((n = first; n <= last; n++)); do
    id=$(printf 'R%03d' "$n")
    name="$label: ${run_names[$id]}"
    status=$(cat "$work/linux/$id.status")
    record "$name: status $status / $(cat -v "$drive/R/$id.RC" 2>&1)" \
      cmp -s "$drive/R/$id.RC" <(printf '%s\r\n' "$status")
    record "$name: console" cmp -s "$work/linux/$id.err" "$drive/R/$id.CON"
    record "$name: nothing on standard output" \
      test ! -s "$work/linux/$id.out" -a ! -s "$drive/R/$id.OUT"
  done
  for folder in "$@"; do
    record "$label: files of $folder" diff -r "$work/linux/$folder" "$drive/$folder"
  done
}

# A diskette's files after the boot, beside the Linux build's.
check_diskette() {  # KIB
  local copy="$work/B$1.AFTER"
  mkdir "$copy"
  mcopy -s -n -i "$work/B$1.IMG" '::/*' "$copy/"
  record "FreeDOS: files of the $1 KiB diskette" diff -r "$work/linux/B$1" "$copy"
}

here=$(dirname "$0")
cp -r "$drive" "$work/dosbox"
bash "$here/dosbox_run.sh" "$work/dosbox" CASES.BAT 120
check_dos DOSBox "$work/dosbox" 1 "$dos_runs" "${dos_folders[@]}"
if why=$(bash "$here/freedos_run.sh" --ready); then
  cp -r "$drive" "$work/freedos"
  printf '@ECHO OFF\r\nCALL CASES.BAT\r\nCD \\\r\nCALL FREEDOS.BAT\r\n' \
    >"$work/freedos/ALL.BAT"
  bash "$here/freedos_run.sh" --b "$work/B160.IMG" "$work/freedos" ALL.BAT 120
  check_dos FreeDOS "$work/freedos" 1 "$freedos_runs" "${dos_folders[@]}" \
    "${freedos_folders[@]}"
  check_diskette 160
  record "FreeDOS: memory, vectors and break setting the same after 200 runs" \
    diff "$work/freedos/R/BEFORE.TXT" "$work/freedos/R/AFTER.TXT"
  record "FreeDOS: the memory control blocks' chain whole after 200 runs" \
    grep -q 'chain whole' "$work/freedos/R/AFTER.TXT"
  cp -r "$drive" "$work/freedos360"
  bash "$here/freedos_run.sh" --b "$work/B360.IMG" "$work/freedos360" DISK360.BAT 60
  check_dos FreeDOS "$work/freedos360" $((freedos_runs + 1)) "$runs" D07
  check_diskette 360
else
  echo "FreeDOS side skipped: $why"
fi

report_checks
