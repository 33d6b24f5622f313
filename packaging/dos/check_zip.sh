#!/usr/bin/env bash
# Checks the DOS distribution: exactly its four files, every name 8.3 in
# capitals, the texts' lines ended by CR LF and at most 80 columns wide,
# the LSM entry with every field FreeDOS reads, one a line, the DOS manual's
# memory and licence, and the program as built.
#
# Usage: check_zip.sh QUIPSTOW.ZIP QUIPSTOW.COM
set -euo pipefail

zip=$1
program=$2
die() {
  echo "$zip: $*" >&2
  exit 1
}

names=$(unzip -Z1 "$zip" | LC_ALL=C sort | paste -sd ' ')
[[ "$names" == "APPINFO/QUIPSTOW.LSM BIN/QUIPSTOW.COM DOC/QUIPSTOW/LICENSE.TXT DOC/QUIPSTOW/QUIPSTOW.TXT" ]] ||
  die "holds $names"
for name in $(unzip -Z1 "$zip"); do
  for part in ${name//\// }; do
    [[ $part =~ ^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$ ]] ||
      die "$name: $part is no 8.3 name"
  done
done
for text in APPINFO/QUIPSTOW.LSM DOC/QUIPSTOW/LICENSE.TXT DOC/QUIPSTOW/QUIPSTOW.TXT; do
  unzip -p "$zip" "$text" | LC_ALL=C awk -v text="$text" '
    !/\r$/ { print text ": line " NR " does not end with CR LF"; bad = 1 }
    length($0) > 81 { print text ": line " NR " is wider than 80 columns"; bad = 1 }
    /[^\t\r -~]/ { print text ": line " NR " holds a byte beyond ASCII"; bad = 1 }
    END { exit bad }' || die "$text is no DOS text"
done
# DOS package tools read an LSM entry one line a field: every field on a
# line of its own, in order, each once, none continued on the next line.
lsm=$(unzip -p "$zip" APPINFO/QUIPSTOW.LSM | tr -d '\r')
fields="Begin3 Title: Version: Entered-date: Description: Keywords: Author:
  Maintained-by: Primary-site: Platforms: Copying-policy: End"
[[ $(sed -E 's/^([^ ]*).*/\1/' <<<"$lsm" | paste -sd ' ') == "$(echo $fields)" ]] ||
  die "the LSM entry's lines are not the fields $(echo $fields), one a line"
! sed '1d;$d' <<<"$lsm" | grep -qvE '^[A-Za-z-]+: +[^ ]' ||
  die "an LSM field is empty"
# The DOS user's manual says what the program needs: the memory it checks
# for at its start, and where the licence is.
manual=$(unzip -p "$zip" DOC/QUIPSTOW/QUIPSTOW.TXT | tr -d '\r')
elf=$(dirname "$program")/quipstow.elf
paragraphs=$(nm "$elf" | awk '$3 == "__memory_paragraphs" { print $1 }')
need_kib=$(((16#$paragraphs * 16 + 1023) / 1024))
grep -q "$need_kib KiB of free memory" <<<"$manual" ||
  die "the manual does not say that the program needs $need_kib KiB"
grep -qF 'DOC\QUIPSTOW\LICENSE.TXT' <<<"$manual" ||
  die "the manual does not say where the licence is"
! grep -qE '/usr/|dpkg|strings' <<<"$manual" ||
  die "the manual sends a DOS user to Unix tools"
grep -qx "Version: *$(sed -E 's/^quipstow \(([0-9.]+)\).*/\1/;q' debian/changelog)" \
  <<<"$lsm" || die "the LSM entry's version is not the changelog's"
cmp -s <(unzip -p "$zip" BIN/QUIPSTOW.COM) "$program" ||
  die "BIN/QUIPSTOW.COM is not the program built"
echo "$zip: four files of 8.3 names, DOS texts, a whole LSM entry, a DOS manual"
