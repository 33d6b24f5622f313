#!/usr/bin/env bash
# The DOS distribution, as DOS users get programs: a zip of 8.3 names whose
# texts end their lines with CR LF.
#
#   BIN/QUIPSTOW.COM           the program
#   DOC/QUIPSTOW/QUIPSTOW.TXT  the DOS user's manual (packaging/dos/quipstow.txt)
#   DOC/QUIPSTOW/LICENSE.TXT   the licence
#   APPINFO/QUIPSTOW.LSM       the LSM entry that FreeDOS packages carry
#
# The version, the date and the maintainer are the newest entry's of
# debian/changelog, and every file in the zip has that date, so that the
# same tree gives the same zip.
#
# Usage: make_zip.sh DOS_BUILD_DIRECTORY OUTPUT.ZIP
set -euo pipefail

root=$(realpath "$(dirname "$0")/../..")
build=$(realpath "$1")
output=$(realpath -m "$2")
head=$(head -n 1 "$root/debian/changelog")
trailer=$(grep -m 1 '^ -- ' "$root/debian/changelog")
version=$(sed -E 's/^quipstow \(([0-9.]+)\).*/\1/' <<<"$head")
maintainer=$(sed -E 's/^ -- (.*>)  .*/\1/' <<<"$trailer")
address=$(sed -E 's/.*<(.*)>/\1/' <<<"$maintainer")
stamp=$(sed -E 's/^ -- .*>  //' <<<"$trailer")
date=$(date -u -d "$stamp" +%Y-%m-%d)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/BIN" "$stage/DOC/QUIPSTOW" "$stage/APPINFO"
with_cr_lf() { sed 's/$/\r/'; }
cp "$build/QUIPSTOW.COM" "$stage/BIN/"
fill_in() {
  sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" \
    -e "s/@MAINTAINER@/$maintainer/" -e "s/@ADDRESS@/$address/" "$1" |
    with_cr_lf
}
fill_in "$root/packaging/dos/quipstow.txt" >"$stage/DOC/QUIPSTOW/QUIPSTOW.TXT"
with_cr_lf <"$root/LICENSE" >"$stage/DOC/QUIPSTOW/LICENSE.TXT"
fill_in "$root/packaging/dos/quipstow.lsm.in" >"$stage/APPINFO/QUIPSTOW.LSM"

find "$stage" -exec touch -d "$stamp" {} +
rm -f "$output"
(cd "$stage" && find BIN DOC APPINFO -type f | LC_ALL=C sort |
  TZ=UTC zip -q -X -D "$output" -@)
