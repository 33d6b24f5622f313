# The manual page: it lints clean, keeps its sections in order, never breaks
# the program's name across lines and carries the project's version; the
# install rules of a plain CMake build put the program, the page and the bash
# completion in place. (52-docs-check.sh runs the example sessions; the
# Debian package has its own step, 55-debian-package.sh.)
set -euo pipefail

build=build/release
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

# The release build of the README's test command, installed into a scratch
# prefix; the build is brought up to date first, so that the step also runs
# on its own.
cmake --preset release >/dev/null
cmake --build --preset release --target quipstow >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
page_version=$(sed -n 's/^\.TH QUIPSTOW 1 [^ ]* "quipstow \([^"]*\)".*/\1/p' \
  "$page")
[[ "$page_version" == "$version" ]] ||
  die "$page carries version '$page_version', project() '$version'"

prefix=$scratch/install
cmake --install "$build" --strip --prefix "$prefix" >/dev/null
for file in bin/quipstow share/man/man1/quipstow.1 \
  share/bash-completion/completions/quipstow; do
  [[ -f "$prefix/$file" ]] || die "cmake --install left out $file"
done
readelf -S "$prefix/bin/quipstow" | grep -q '\.symtab' &&
  die "cmake --install --strip left the symbol table in"

echo "manual page clean; cmake --install puts the program, its page and its completion in place"
