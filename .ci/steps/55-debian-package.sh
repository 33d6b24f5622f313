# The Debian package, made from debian/ by dpkg-buildpackage and debhelper:
# it builds without a compiler warning and with every hardening flag on every
# compiler and linker line (blhc), runs the tests on the way (dh_auto_test),
# and its program is hardened (hardening-check) and needs the C library alone,
# as the default CMake build does, so that the package depends on libc6
# alone. A second build of the same files in another folder, two days later
# by the clock (faketime) and without the tests, gives the same bytes.
# lintian finds nothing, not even pedantic notes. The package installs with
# apt; the program, its manual page and its bash completion work from there;
# and it purges clean.
set -euo pipefail

scratch=$(mktemp -d)
# Some tests run the built program as another user, who must reach it.
chmod 755 "$scratch"
installed=0
cleanup() {
  if ((installed)); then
    apt-get purge -y -q quipstow >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

die() {
  echo "$*" >&2
  exit 1
}

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
deb=quipstow_${version}_${arch}.deb
dbgsym=quipstow-dbgsym_${version}_${arch}.deb
changes=quipstow_${version}_${arch}.changes

# The files that git knows, as a fresh clone holds them, into a new folder;
# dpkg-buildpackage writes the packages into the folder above it.
copy_sources() { # folder
  mkdir -p "$1"
  git ls-files -z -co --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$1"
}

# build FOLDER [COMMAND PREFIX...]: dpkg-buildpackage -us -uc -b there, its
# log in FOLDER/../build.log.
build() {
  local folder=$1
  shift
  copy_sources "$folder"
  (cd "$folder" && "$@" dpkg-buildpackage -us -uc -b >../build.log 2>&1) || {
    tail -n 60 "$folder/../build.log"
    die "dpkg-buildpackage failed in $folder"
  }
}

one=$scratch/one
build "$one/quipstow"
log=$one/build.log
grep -q 'tests passed' "$log" || die "dh_auto_test ran no tests"
warnings=$(grep ': warning:' "$log" || true)
[[ -z "$warnings" ]] || die "the package build warns: $warnings"
# Every compiler and linker line carries dpkg-buildflags' flags, the
# preprocessor's too (CMake ignores CPPFLAGS; debhelper adds them to
# CXXFLAGS), and immediate binding.
blhc_report=$(blhc --bindnow "$log" 2>&1) || die "blhc: $blhc_report"
[[ -z "$blhc_report" ]] || die "blhc: $blhc_report"

for package in "$deb" "$dbgsym"; do
  [[ -f "$one/$package" ]] || die "dpkg-buildpackage made no $package"
done
[[ "$(dpkg-deb -f "$one/$deb" Multi-Arch)" == foreign ]] ||
  die "$deb is not Multi-Arch: foreign"
depends=$(dpkg-deb -f "$one/$deb" Depends)
[[ "$depends" =~ ^libc6\ \(\>=\ [^\)]+\)$ ]] ||
  die "$deb depends on '$depends', not on libc6 alone"

dpkg-deb -x "$one/$deb" "$scratch/root"
program=$scratch/root/usr/bin/quipstow
bash .ci/only-system-libraries.sh "$program"

# hardening-check: position independent, stack protector, read-only
# relocations and immediate binding, and control-flow integrity on amd64.
# Fortified calls: none is needed, as the lintian override in debian/
# explains, so "only unprotected functions" is what it finds; blhc has
# checked -D_FORTIFY_SOURCE=2 on every compiler line.
hardening=$(hardening-check "$program" || true)
echo "$hardening"
features=('Position Independent Executable' 'Stack protected'
  'Read-only relocations' 'Immediate binding')
[[ "$arch" != amd64 ]] || features+=('Control flow integrity')
for feature in "${features[@]}"; do
  grep -qx " $feature: yes" <<<"$hardening" ||
    die "hardening-check: $feature is not yes"
done
grep -qx -e ' Fortify Source functions: yes' \
  -e ' Fortify Source functions: no, only unprotected functions found!' \
  <<<"$hardening" || die "hardening-check: fortify is off"

# lintian on the .changes checks it, the .buildinfo and both .deb files.
lint=$(lintian -I --pedantic "$one/$changes" 2>/dev/null) ||
  die "lintian failed: $lint"
[[ -z "$lint" ]] || die "lintian: $lint"

# The same files in another folder, with another umask, two days later by
# the clock, without the tests: the same bytes.
two=$scratch/two/sources
(umask 0002 && build "$two/quipstow-again" env DEB_BUILD_OPTIONS=nocheck \
  faketime -f +2d)
for package in "$deb" "$dbgsym"; do
  if ! cmp -s "$one/$package" "$two/$package"; then
    timeout 300 diffoscope "$one/$package" "$two/$package" || true
    die "$package differs between the two builds"
  fi
done

# Installed with apt, the program shows its usage screen on standard error,
# with CR LF line ends, writes nothing on standard output and ends with
# status 0; man finds its page; its documentation is in place.
installed=1
apt-get install -y -q "$one/$deb" >"$scratch/apt.log" 2>&1 || {
  cat "$scratch/apt.log"
  die "apt-get cannot install $deb"
}
[[ "$(command -v quipstow)" == /usr/bin/quipstow ]] ||
  die "quipstow is not /usr/bin/quipstow once installed"
status=0
(cd "$scratch" && quipstow '/?' >stdout 2>stderr) || status=$?
[[ $status -eq 0 ]] || die "installed quipstow /? ended with status $status"
[[ ! -s "$scratch/stdout" ]] || die "installed quipstow wrote on stdout"
first_line=$(printf 'QUIPSTOW   utility for Palavex Tag files.\r\n')
[[ "$(head -n 1 "$scratch/stderr")" == "$first_line" &&
  $(wc -l <"$scratch/stderr") -eq 12 ]] ||
  die "installed quipstow /? did not show the usage screen"
[[ "$(man -w quipstow)" == /usr/share/man/man1/quipstow.1.gz ]] ||
  die "man -w quipstow gives '$(man -w quipstow)'"
for file in copyright changelog.gz README.md.gz examples/PXTAG.TXT; do
  [[ -f /usr/share/doc/quipstow/$file ]] ||
    die "the package has no /usr/share/doc/quipstow/$file"
done

# The bash completion loads from bash-completion's directory by the
# program's name. In a folder of texts and tag files in both cases, another
# file and a directory, it offers /X while no option is given, then the
# names: the kind that the position wants first, the other kind next, the
# rest last; nothing after two names.
completion=/usr/share/bash-completion/completions/quipstow
[[ -f "$completion" ]] || die "the package has no $completion"
fixture=$scratch/completion
mkdir -p "$fixture/sub"
touch "$fixture"/{A.TXT,c.Txt,b.tag,Z.TAG,notes.md}
offers=$(
  cd "$fixture" && LC_ALL=C bash -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion quipstow || exit 1
    compspec=$(complete -p quipstow) || exit 1
    function=$(sed -n "s/.* -F \([^ ]*\) .*/\1/p" <<<"$compspec")
    offered() { # the words of the command line, the last one being completed
      COMP_WORDS=("$@")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMPREPLY=()
      "$function" quipstow "${COMP_WORDS[COMP_CWORD]}" \
        "${COMP_WORDS[COMP_CWORD - 1]}"
      echo "$* => (${COMPREPLY[*]})"
    }
    offered quipstow ""
    offered quipstow /x ""
    offered quipstow in.txt ""
    offered quipstow -X in.tag ""
    offered quipstow "$PWD/"
    offered quipstow -x
    offered quipstow in.txt out.tag ""
    offered quipstow /X in.tag out.txt ""
    offered quipstow c
    offered quipstow /XY
  '
) || die "$completion does not load through bash-completion"
expected=$(
  cat <<EOF
quipstow  => (/X A.TXT c.Txt Z.TAG b.tag notes.md sub)
quipstow /x  => (Z.TAG b.tag A.TXT c.Txt notes.md sub)
quipstow in.txt  => (/X Z.TAG b.tag A.TXT c.Txt notes.md sub)
quipstow -X in.tag  => (A.TXT c.Txt Z.TAG b.tag notes.md sub)
quipstow $fixture/ => ($(printf "$fixture/%s " A.TXT c.Txt Z.TAG b.tag notes.md)$fixture/sub)
quipstow -x => (-X)
quipstow in.txt out.tag  => (/X)
quipstow /X in.tag out.txt  => ()
quipstow c => (c.Txt)
quipstow /XY => ()
EOF
)
[[ "$offers" == "$expected" ]] ||
  die "the completion offers"$'\n'"$offers"$'\n'"and not"$'\n'"$expected"

apt-get purge -y -q quipstow >"$scratch/apt.log" 2>&1 || {
  cat "$scratch/apt.log"
  die "apt-get cannot purge quipstow"
}
installed=0
left=$(dpkg-query -W -f '${db:Status-Abbrev}' quipstow 2>/dev/null || true)
[[ -z "$left" || "$left" == "un " ]] ||
  die "dpkg still has quipstow as '$left' after the purge"
for path in /usr/bin/quipstow /usr/share/doc/quipstow "$completion" \
  /usr/share/man/man1/quipstow.1.gz; do
  [[ ! -e "$path" ]] || die "$path is left after the purge"
done

echo "$deb and $dbgsym: hardened, built twice to the same bytes," \
  "lintian-clean; installed, run and purged"
