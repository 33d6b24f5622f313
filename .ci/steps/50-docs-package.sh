# The manual page and the Debian package: the page lints clean and carries
# the project's version, the install rules put the program and the page in
# place, and the program installed from the package runs.
set -euo pipefail

build=build/package
page=man/quipstow.1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

die() {
  echo "$*" >&2
  exit 1
}

lint=$(mandoc -T lint "$page" 2>&1 || true)
lint+=$(groff -man -ww -z "$page" 2>&1 || true)
[[ -z "$lint" ]] || die "$lint"
man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' ||
  die "$page: man -l does not render it"

# The sections stand in the usual order of a command's manual page.
sections=$(sed -n 's/^\.SH //p' "$page" | paste -sd '|')
expected='NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|ENVIRONMENT|FILES|NOTES'
expected+='|BUGS|EXAMPLES|AUTHORS|REPORTING BUGS|COPYRIGHT|SEE ALSO'
[[ "$sections" == "$expected" ]] ||
  die "$page: sections $sections, expected $expected"

# At no line width is the program's name, or a file name made of it,
# hyphenated across two lines.
for width in $(seq 40 140); do
  groff -man -Tutf8 -P-cbou -rLL="${width}n" "$page" 2>/dev/null |
    grep -e 'quip‐$' -e 'quipstow-$' &&
    die "$page: a name is hyphenated at width $width"
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUIPSTOW_WERROR=ON \
  -DQUIPSTOW_TESTS=OFF >/dev/null
cmake --build "$build" -j4 >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
page_version=$(sed -n 's/^\.TH QUIPSTOW 1 [^ ]* "quipstow \([^"]*\)".*/\1/p' \
  "$page")
[[ "$page_version" == "$version" ]] ||
  die "$page carries version '$page_version', project() '$version'"

cmake --install "$build" --prefix "$scratch/install" >/dev/null
for file in bin/quipstow share/man/man1/quipstow.1; do
  [[ -f "$scratch/install/$file" ]] || die "cmake --install left out $file"
done

(cd "$build" && cpack -G DEB >/dev/null)
deb="$build/quipstow_${version}_$(dpkg --print-architecture).deb"
for field in Package Version Maintainer Description; do
  [[ -n "$(dpkg-deb -f "$deb" "$field")" ]] || die "$deb has no $field"
done
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] ||
  die "$deb has version $(dpkg-deb -f "$deb" Version), not $version"
dpkg -x "$deb" "$scratch/root"
[[ -f "$scratch/root/usr/share/man/man1/quipstow.1" ]] ||
  die "$deb holds no manual page"

# The installed program shows its usage screen on standard error, with CR LF
# line ends, writes nothing on standard output and ends with status 0.
status=0
(cd "$scratch" && root/usr/bin/quipstow '/?' >stdout 2>stderr) || status=$?
[[ $status -eq 0 ]] || die "installed quipstow /? ended with status $status"
[[ ! -s "$scratch/stdout" ]] || die "installed quipstow wrote on stdout"
first_line=$(printf 'QUIPSTOW   utility for Palavex Tag files.\r\n')
[[ "$(head -n 1 "$scratch/stderr")" == "$first_line" &&
  $(wc -l <"$scratch/stderr") -eq 12 ]] ||
  die "installed quipstow /? did not show the usage screen"
echo "manual page clean; $(basename "$deb") installs and runs"
