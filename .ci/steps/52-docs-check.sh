# The documents against the program and the tree:
# - every example session (the "$ " lines of a ```console block of README.md
#   and HACKING.md, the EXAMPLES of the manual), typed as printed into an
#   empty directory with the program of a plain CMake build, prints what the
#   document shows;
# - the Quick start's first command, run as printed in a copy of the tree,
#   builds the program where the second command's preset builds, so that the
#   second builds it no more;
# - every file path, source file, type, function or constant, QUIPSTOW_
#   option and CMake preset that README.md, HACKING.md or bench/README.md
#   names in code is in the tree.
set -euo pipefail

build=build/docs-check
page=man/quipstow.1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

die() {
  echo "$*" >&2
  exit 1
}

cmake -S . -B "$build" -DQUIPSTOW_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quipstow >/dev/null
program_dir=$(realpath "$build")

# A session file holds "$ command" lines, each followed by what it prints.
# Runs of blanks and line ends count as one blank (ls sets names in columns),
# and CRs are dropped, as a terminal shows them.
check_session() { # what, session file
  local what=$1 session=$2 dir expected actual
  grep -q '^\$ ' "$session" || die "$what: no example session found"
  dir=$(mktemp -d -p "$scratch")
  expected=$(grep -v '^\$ ' "$session" | tr -s ' \n' ' ')
  actual=$(
    cd "$dir"
    sed -n 's/^\$ //p' "$session" | while IFS= read -r command; do
      PATH="$program_dir:$PATH" bash -c "$command" </dev/null 2>&1 ||
        echo "($command: status $?)"
    done | tr -d '\r' | tr -s ' \n' ' '
  )
  [[ "$actual" == "$expected" ]] ||
    die "$what: the example prints '$actual', not '$expected'"
}

sessions=0
for doc in README.md HACKING.md; do
  # Each ```console block is a session of its own, from an empty directory.
  rm -f "$scratch"/block-*
  awk -v prefix="$scratch/block-" '
    /^```console$/ { on = 1; n++; next }
    /^```$/ { on = 0 }
    on { print > (prefix sprintf("%03d", n)) }' "$doc"
  for block in "$scratch"/block-*; do
    [[ -e "$block" ]] || continue
    check_session "$doc, session ${block##*-}" "$block"
    sessions=$((sessions + 1))
  done
done
groff -man -Tascii -P-cbou -rLL=200n "$page" |
  sed -n '/^EXAMPLES/,/^AUTHORS/s/^              //p' >"$scratch/manual.session"
check_session "$page EXAMPLES" "$scratch/manual.session"
echo "--- $sessions example sessions of README.md and HACKING.md and the manual's EXAMPLES print what they show"

# The Quick start: its first command builds and runs the program alone, its
# second is the test command that CI runs, and that command's workflow
# configures the build directory the first one built in.
mapfile -t quick < <(awk '/^## Quick start/ { q = 1 } q && /^```sh$/ { on = 1; next }
  on && /^```$/ { exit } on' README.md)
((${#quick[@]} == 2)) || die "README.md: the Quick start is not two commands"
[[ "${quick[1]}" == "cmake --workflow --preset test" ]] ||
  die "README.md: the Quick start's second command is not CI's test command"
copy="$scratch/clone"
mkdir "$copy"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$copy"
(cd "$copy" && bash -c "${quick[0]}" >/dev/null) ||
  die "README.md: the Quick start's first command fails"
test_preset=$(python3 -c '
import json
presets = json.load(open("CMakePresets.json"))
workflow = next(w for w in presets["workflowPresets"] if w["name"] == "test")
print(next(s["name"] for s in workflow["steps"] if s["type"] == "configure"))')
built="$copy/build/$test_preset/quipstow"
[[ -x "$built" && -f "$copy/examples/PX.TAG" ]] ||
  die "README.md: the first command left no $built or examples/PX.TAG"
# The second command's configure and build steps, for the program: they
# leave it as the first command made it.
before=$(stat -c %y "$built")
(cd "$copy" && cmake --preset "$test_preset" >/dev/null &&
  cmake --build --preset "$test_preset" --target quipstow >/dev/null)
[[ "$(stat -c %y "$built")" == "$before" ]] ||
  die "README.md: the second Quick start command builds the program again"
echo "--- the Quick start builds the program once, in build/$test_preset"

# Names in code, `like this` or in fenced blocks other than sessions (which
# make their own files), that the tree must have.
python3 - README.md HACKING.md bench/README.md <<'EOF'
import fnmatch, json, os, re, subprocess, sys

tracked = subprocess.run(["git", "ls-files"], capture_output=True, text=True,
                         check=True).stdout.split()
tracked_dirs = {os.path.dirname(f) for f in tracked}
for f in list(tracked_dirs):
    while f:
        f = os.path.dirname(f)
        tracked_dirs.add(f)
basenames = {os.path.basename(f) for f in tracked}
sources = [f for f in tracked if f.startswith(("src/", "tests/", "bench/"))
           and f.endswith((".cc", ".h", ".c"))]
code_text = "\n".join(open(f, encoding="utf-8", errors="replace").read()
                      for f in sources)
build_text = "\n".join(open(f, encoding="utf-8", errors="replace").read()
                       for f in tracked if not f.endswith(".md")
                       and (f.endswith((".txt", ".json", ".cmake", ".sh", ".cc", ".h"))
                            or f.startswith(".ci/")))
presets = {p["name"] for kind, entries in json.load(open("CMakePresets.json")).items()
           if kind.endswith("Presets") for p in entries}
root_files = {"LICENSE", "CMakeLists.txt", "CMakePresets.json", ".clang-format",
              ".clang-tidy", ".gitignore"}

def ignored(path):
    return subprocess.run(["git", "check-ignore", "-q", path]).returncode == 0

def path_exists(path):
    path = path.rstrip("/")
    if "<" in path:
        pattern = re.sub(r"<[^>]*>", "*", path)
        return any(fnmatch.fnmatch(f, pattern) or fnmatch.fnmatch(f, pattern + "/*")
                   for f in tracked)
    return path in tracked or path in tracked_dirs or ignored(path)

def defines_type(name):
    return re.search(r"\b(class|struct|enum class|enum|using|union)\s+%s\b" % name,
                     code_text) or re.search(
        r"\b(TEST|TEST_F|TEST_P)\(\s*%s\s*," % name, code_text)

faults = []
for doc in sys.argv[1:]:
    text = open(doc, encoding="utf-8").read()
    blocks = re.findall(r"^```([a-z]*)\n(.*?)^```$", text, re.M | re.S)
    spans = re.findall(r"`([^`\n]+)`", re.sub(r"^```.*?^```$", "", text,
                                              flags=re.M | re.S))
    code = [body for kind, body in blocks if kind != "console"]
    links = re.findall(r"\]\(([^)#:]+)\)", text)
    for link in links:
        target = os.path.normpath(os.path.join(os.path.dirname(doc), link))
        if not path_exists(target):
            faults.append(f"{doc}: a link to {link}, which the tree lacks")
    for span in spans + code:
        for word in re.split(r"[\s'\"()=,;|&]+", span):
            word = word.rstrip(".:")
            if not word or re.search(r"[$\\*@%~]", word):
                continue
            if "/" in word and "//" not in word and re.fullmatch(
                    r"\.?[A-Za-z0-9_][A-Za-z0-9_.<>+-]*(/[A-Za-z0-9_.<>+-]*)+", word):
                if word.split("/")[0] == "build":
                    continue  # what a build makes
                if not path_exists(word):
                    faults.append(f"{doc}: the path {word}, which the tree lacks")
            elif re.fullmatch(r"[A-Za-z0-9_-]+\.(cc|h|c|sh|cmake|1)", word):
                if word not in basenames:
                    faults.append(f"{doc}: the file {word}, which the tree lacks")
            elif word in root_files or re.fullmatch(r"[A-Z][A-Za-z]*\.md", word):
                if not path_exists(word):
                    faults.append(f"{doc}: the file {word}, which the tree lacks")
    for span in spans:
        name = span.removesuffix("()")
        if re.fullmatch(r"(\w+::)*[A-Z][a-z0-9]+([A-Z][a-z0-9]*)+", name):
            if not defines_type(name.split("::")[-1]):
                faults.append(f"{doc}: the type {name}, which the code lacks")
        elif re.fullmatch(r"[a-z]+([A-Z][a-z0-9]*)+", name):
            if not re.search(r"\b%s\b" % name, code_text):
                faults.append(f"{doc}: the name {name}, which the code lacks")
    for preset in set(re.findall(r"--preset\s+([\w-]+)", "\n".join(spans + code))):
        if preset not in presets:
            faults.append(f"{doc}: the preset {preset}, which CMakePresets.json lacks")
    for option in set(re.findall(r"\bQUIPSTOW_[A-Z0-9_]+", "\n".join(spans + code))):
        if not re.search(r"\b%s\b" % option, build_text):
            faults.append(f"{doc}: {option}, which no build file or test knows")
if faults:
    sys.exit("\n".join(sorted(set(faults))))
print("--- every path, file, type, name, option and preset the documents give is in the tree")
EOF
