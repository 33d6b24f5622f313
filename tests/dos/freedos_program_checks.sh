#!/usr/bin/env bash
# What only a real DOS kernel shows of QUIPSTOW.COM, on FreeDOS in qemu
# (freedos_run.sh): little memory, a drive without a disk, and the break
# key typed at the keyboard.
#
# - Memory: FENCE.COM leaves the program a block of a given size, with a
#   filled fence right above it. Below the need that the link reports
#   (__memory_paragraphs) the program ends with "Error 8 halting!" and 8,
#   above it it runs; in every case the fence stays whole.
# - An empty drive B: (int 24h, answered Fail): an import from it ends with
#   a device failure's code, 150 and up, and not "not found"; a tag file
#   there, to extract from or to import into, is one that can be neither
#   opened nor created, 2, as the tag file's failures all are.
# - A DOS before 3.3 (VERSION=3.20 in CONFIG.SYS): a line that says so and
#   11, before anything is changed.
# - The break key: Ctrl-C during a 32767-line import and Ctrl-Break during
#   its extraction leave the work done whole, as the Linux build leaves it,
#   then ^C and 255; Ctrl-C while an import reads the keyboard ends it at
#   once, the line typed before it kept and the header not written back.
# Without the diskette or qemu the checks are skipped, saying why.
#
# Usage: freedos_program_checks.sh DOS_BUILD_DIRECTORY LINUX_QUIPSTOW
set -euo pipefail

build=$(realpath "$1")
linux=$(realpath "$2")
here=$(dirname "$0")
if ! why=$(bash "$here/freedos_run.sh" --ready); then
  echo "FreeDOS checks skipped: $why"
  exit 0
fi
source "$here/../support/check_record.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

log_of() {  # DRIVE: the console of its run, without CRs
  tr -d '\r' <"$1/../freedos.log"
}

# The lines of a run's console between "== NAME" and the next "== ", but
# FENCE.COM's.
section() {  # DRIVE NAME
  log_of "$1" | awk -v name="== $2" '
    $0 == name { on = 1; next }
    /^== / { on = 0 }
    on && !/^FENCE /'
}

# A run's lines: its name, the program's console, its status.
dos_case() {  # NAME COMMAND...
  local name=$1
  shift
  printf 'ECHO == %s\r\n%s\r\nECHO rc %%ERRORLEVEL%%\r\n' "$name" "$*"
}

# Memory and drive B: in one boot.
drive="$work/memory/c"
mkdir -p "$drive"
cp "$build"/{QUIPSTOW,FENCE}.COM "$drive/"
printf 'a tag line\r\n' >"$drive/IN.TXT"
paragraphs=$(nm "$build/quipstow.elf" | awk '$3 == "__memory_paragraphs" { print $1 }')
need_kib=$(((16#$paragraphs * 16 + 1023) / 1024))
below=$((need_kib - 1))
psp_size=256
above=$((need_kib + 1))
mapfile -t sizes < <(printf '%s\n' 20 40 $below $above 64 | sort -nu)
{
  for kib in "${sizes[@]}"; do
    printf 'FENCE %s\r\n' "$kib"
    dos_case "memory $kib" "QUIPSTOW IN.TXT M$kib.TAG"
    printf 'FENCE CHECK\r\n'
  done
  dos_case "import from B:" 'QUIPSTOW B:IN.TXT OUT.TAG'
  dos_case "extraction from B:" 'QUIPSTOW /X B:IN.TAG OUT.TXT'
  dos_case "new tag file on B:" 'QUIPSTOW IN.TXT B:OUT.TAG'
} >"$drive/CASES.BAT"
bash "$here/freedos_run.sh" --b-empty "$drive" CASES.BAT 120

for kib in "${sizes[@]}"; do
  lines=$(section "$drive" "memory $kib")
  if ((kib < need_kib)); then
    # Below the file's own size and its program segment prefix DOS refuses
    # to load it, and says nothing.
    expected=$'Error 8 halting!\nrc 8'
    (($(stat -c %s "$build/QUIPSTOW.COM") + psp_size > kib * 1024)) &&
      expected='rc 8'
    record "memory $kib KiB (need $need_kib): ends with 8 / $lines" \
      test "$lines" == "$expected"
  else
    record "memory $kib KiB (need $need_kib): runs / $lines" \
      test "$lines" == "rc 0"
  fi
  record "memory $kib KiB: nothing written above the block" \
    test "$(log_of "$drive" | grep -c 'FENCE WHOLE')" -eq ${#sizes[@]}
done
device_failure() {  # NAME
  local lines
  lines=$(section "$drive" "$1")
  [[ $lines =~ ^Error\ (1[5-6][0-9])\ halting!$'\n'rc\ ([0-9]+)$ ]] &&
    ((BASH_REMATCH[1] >= 150 && BASH_REMATCH[1] <= 165)) &&
    [[ ${BASH_REMATCH[2]} == "${BASH_REMATCH[1]}" ]]
}
record "import from an empty drive: a device failure / $(section "$drive" "import from B:")" \
  device_failure "import from B:"
record "extraction from an empty drive: 2" \
  test "$(section "$drive" "extraction from B:")" == $'Error 2 halting!\nrc 2'
record "new tag file on an empty drive: 2" \
  test "$(section "$drive" "new tag file on B:")" == $'Error 2 halting!\nrc 2'

# A DOS before 3.3: FreeDOS reports the version that CONFIG.SYS's VERSION=
# sets, on a copy of the diskette.
drive="$work/old-dos/c"
mkdir -p "$drive"
cp "$build/QUIPSTOW.COM" "$drive/"
dos_case "DOS 3.20" 'QUIPSTOW /?' >"$drive/CASES.BAT"
old_dos="$work/old-dos.img"
cp "$QUIPSTOW_FREEDOS_IMAGE" "$old_dos"
mtype -i "$old_dos" ::/CONFIG.SYS | tr -d '\r' | grep -v '^VERSION=' |
  sed '1i VERSION=3.20' | sed 's/$/\r/' >"$work/CONFIG.SYS"
mcopy -o -i "$old_dos" "$work/CONFIG.SYS" ::/
QUIPSTOW_FREEDOS_IMAGE=$old_dos bash "$here/freedos_run.sh" "$drive" CASES.BAT 60
record "DOS 3.20: refused with a line of its own and 11 / $(section "$drive" "DOS 3.20")" \
  test "$(section "$drive" "DOS 3.20")" == $'QUIPSTOW needs MS-DOS 3.3 or later.\nrc 11'

# The break key: one boot each, the key typed once the run has begun.
long_text() {
  for i in $(seq 1 32767); do printf 'x%05d\r\n' "$i"; done
}
break_run() {  # NAME KEYS SETUP-BATCH-LINE RUN-LINE
  local name=$1 keys=$2
  drive="$work/$name/c"
  mkdir -p "$drive"
  cp "$build/QUIPSTOW.COM" "$drive/"
  long_text >"$drive/LONG.TXT"
  {
    printf '%s\r\n' "$3"
    printf 'ECHO begins\r\n'
    dos_case "$name" "$4"
  } >"$drive/CASES.BAT"
  bash "$here/freedos_run.sh" --keys begins 0.5 "$keys" "$drive" CASES.BAT 120
}
long_text >"$work/LONG.TXT"
(cd "$work" && "$linux" LONG.TXT LINUX.TAG)

break_run import ctrl-c 'REM' 'QUIPSTOW LONG.TXT L.TAG'
record "Ctrl-C during an import: ^C, 255 / $(section "$drive" import)" \
  test "$(section "$drive" import)" == $'^C\nrc 255'
record "Ctrl-C during an import: the import whole" \
  cmp -s "$work/LINUX.TAG" "$drive/L.TAG"

break_run extraction ctrl-pause 'QUIPSTOW LONG.TXT L.TAG' 'QUIPSTOW /X L.TAG OUT.TXT'
record "Ctrl-Break during an extraction: ^C, 255 / $(section "$drive" extraction)" \
  test "$(section "$drive" extraction)" == $'^C\nrc 255'
record "Ctrl-Break during an extraction: the text whole" \
  cmp -s "$work/LONG.TXT" "$drive/OUT.TXT"

break_run keyboard a,ret,ctrl-c 'REM' 'QUIPSTOW CON K.TAG'
record "Ctrl-C during a keyboard read: ^C, 255 / $(section "$drive" keyboard)" \
  test "$(section "$drive" keyboard)" == $'^C\nrc 255'
# The header as a new tag file has it, current index -1, and the line.
expected_tag() {
  printf 'PXTAG\x01\x00\xff\xff%055d' 0 | tr 0 '\0'
  printf '\x01a%062d' 0 | tr 0 '\0'
}
record "Ctrl-C during a keyboard read: the line typed kept, the header not written back" \
  cmp -s <(expected_tag) "$drive/K.TAG"

report_checks
