# Fails when a build of the program takes anything at run time beyond the C
# library: a Linux program may need libc.so.6 alone, and every symbol that it
# takes from it must be one of the C library's (GLIBC_ versions), so no
# symbol of the C++ runtime (GLIBCXX, CXXABI, GCC_, or an unversioned one of
# libc++) gets through; a Windows program may import from the system's DLLs
# alone. Names each library and symbol that breaks the rule.
#
# bash .ci/only-system-libraries.sh PROGRAM...
set -euo pipefail

# The DLLs of Windows itself, lower-cased; everything else, such as
# libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll, comes with a
# compiler and is not on the machines the program runs on.
windows_system_dlls='kernel32.dll advapi32.dll bcrypt.dll msvcrt.dll'

failed=0
fail() {
  echo "$*" >&2
  failed=1
}

check_linux() { # program
  local program=$1 library symbol
  while read -r library; do
    [[ "$library" == libc.so.6 ]] || fail "$program needs $library"
  done < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  # Weak references (w) are the C runtime's optional hooks, left unset.
  while read -r symbol; do
    [[ "$symbol" == *@GLIBC_* ]] || fail "$program takes $symbol"
  done < <(nm -D --undefined-only "$program" | awk '$1 == "U" { print $2 }')
}

check_windows() { # program
  local program=$1 line dll=''
  while IFS= read -r line; do
    if [[ "$line" =~ DLL\ Name:\ (.*)$ ]]; then
      dll=${BASH_REMATCH[1]}
      if [[ " $windows_system_dlls " == *" ${dll,,} "* ]]; then
        dll=''
      else
        fail "$program imports from $dll"
      fi
    elif [[ -n "$dll" && "$line" =~ ^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+(.+)$ ]]; then
      fail "$program imports ${BASH_REMATCH[1]} from $dll"
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$program")
}

for program in "$@"; do
  case "$(head -c 4 "$program" | od -An -tx1 | tr -d ' ')" in
    7f454c46) check_linux "$program" ;;
    4d5a*) check_windows "$program" ;;
    *) fail "$program is neither an ELF nor a Windows program" ;;
  esac
done
((failed == 0)) || exit 1
echo "$*: the C library and the system's DLLs alone"
