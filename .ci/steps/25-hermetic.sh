# The README's test command once more, in a clone of this checkout's HEAD
# that lies in a directory only its owner may enter, as /root or anything
# that mktemp -d makes: a test that runs the program as another user must
# bring along a copy that this user may start. The log is shown whole when
# the run fails.
set -euo pipefail

die() {
  echo "$*" >&2
  exit 1
}

place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
chmod 0700 "$place"
[[ $(stat -c %a "$place") == 700 ]] || die "$place is not for its owner alone"
clone="$place/quipstow"
git clone -q --no-checkout "$PWD" "$clone"
git -C "$clone" checkout -q --detach "$(git rev-parse HEAD)"

mkdir -p build
log="$PWD/build/hermetic.log"
if ! (cd "$clone" && cmake --workflow --preset test) >"$log" 2>&1; then
  cat "$log"
  die "--- the test workflow failed in a clone only its owner may enter"
fi
grep -E '\(Skipped\)|tests passed|Total Test time' "$log"
