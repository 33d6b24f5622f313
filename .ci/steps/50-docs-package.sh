# The manual page and the Debian package: the page lints clean, keeps its
# sections in order and carries the project's version; the install rules put
# the program, the page, the copyright and the changelog in place; lintian
# finds nothing to warn about in the package; and the program installed from
# it runs the example sessions of the manual and the README.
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

maintainer='QUIPSTOW CI <ci@quipstow.invalid>'
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUIPSTOW_WERROR=ON \
  -DQUIPSTOW_TESTS=OFF -DQUIPSTOW_PACKAGE_MAINTAINER="$maintainer" >/dev/null
cmake --build "$build" -j4 >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
page_version=$(sed -n 's/^\.TH QUIPSTOW 1 [^ ]* "quipstow \([^"]*\)".*/\1/p' \
  "$page")
[[ "$page_version" == "$version" ]] ||
  die "$page carries version '$page_version', project() '$version'"
changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
[[ "$changelog_version" == "$version" ]] ||
  die "packaging/changelog begins with $changelog_version, project() '$version'"

# The program needs nothing but the C library and its loader.
needed=$(readelf -d "$build/quipstow" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
others=$(grep -v -e '^libc\.so\.6$' -e '^ld-linux' <<<"$needed" || true)
[[ -z "$others" ]] || die "quipstow needs $others besides the C library"

cmake --install "$build" --strip --prefix "$scratch/install" >/dev/null
for file in bin/quipstow share/man/man1/quipstow.1.gz \
  share/doc/quipstow/copyright share/doc/quipstow/changelog.gz; do
  [[ -f "$scratch/install/$file" ]] || die "cmake --install left out $file"
done
readelf -S "$scratch/install/bin/quipstow" | grep -q '\.symtab' &&
  die "cmake --install --strip left the symbol table in"

(cd "$build" && cpack -G DEB >/dev/null)
deb="$build/quipstow_${version}_$(dpkg --print-architecture).deb"
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] ||
  die "$deb has version $(dpkg-deb -f "$deb" Version), not $version"
[[ "$(dpkg-deb -f "$deb" Maintainer)" == "$maintainer" ]] ||
  die "$deb has maintainer $(dpkg-deb -f "$deb" Maintainer), not $maintainer"
[[ "$(dpkg-deb -f "$deb" Depends)" == libc6\ * ]] ||
  die "$deb depends on '$(dpkg-deb -f "$deb" Depends)', not on libc6 alone"
lintian -I --pedantic --fail-on error,warning "$deb" 2>/dev/null ||
  die "lintian finds errors or warnings in $deb"
dpkg -x "$deb" "$scratch/root"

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

# Each example session of the manual and the README, typed as written into an
# empty directory with the installed program, prints what it shows. Runs of
# blanks and line ends count as one blank, as ls sets its names in columns.
check_session() { # what, file: "$ command" lines, each followed by its output
  local what=$1 session=$2 dir expected actual
  grep -q '^\$ ' "$session" || die "$what: no example session found"
  dir=$(mktemp -d -p "$scratch")
  expected=$(grep -v '^\$ ' "$session" | tr -s ' \n' ' ')
  actual=$(
    cd "$dir"
    sed -n 's/^\$ //p' "$session" | while IFS= read -r command; do
      PATH="$scratch/root/usr/bin:$PATH" bash -c "$command" </dev/null 2>&1 ||
        echo "($command: status $?)"
    done | tr -d '\r' | tr -s ' \n' ' '
  )
  [[ "$actual" == "$expected" ]] ||
    die "$what: the example prints '$actual', not '$expected'"
}
groff -man -Tascii -P-cbou -rLL=200n "$page" |
  sed -n '/^EXAMPLES/,/^AUTHORS/s/^              //p' >"$scratch/manual.session"
check_session "$page EXAMPLES" "$scratch/manual.session"
awk '/^```console$/ { on = 1; next } /^```$/ { on = 0 } on' README.md \
  >"$scratch/readme.session"
check_session "README.md" "$scratch/readme.session"

echo "manual page clean; $(basename "$deb") passes lintian, installs and runs"
