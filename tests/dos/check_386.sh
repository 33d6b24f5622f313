#!/usr/bin/env bash
# Checks that DOS programs run on a 386: their disassembly holds no
# instruction that came with the 486 or later. clang emits cmpxchg and
# xadd for atomics even for -march=i386, so this catches an atomic that
# slipped into the DOS build.
#
# It also checks that their entry, from _start up to quipstowEntryOf386
# (start.cc), is 8086 code, so that an 8086 or a 286 can still say that it
# cannot run the program: no operand-size, address-size, FS or GS prefix
# (66h, 67h, 64h, 65h), no two-byte opcode (0Fh), and none of the opcodes
# that the 80186 brought (60h-63h, 68h-6Fh, C0h, C1h, C8h, C9h).
#
# Usage: check_386.sh PROGRAM.elf...
set -euo pipefail

later='\b(cmpxchg|cmpxchg8b|xadd|bswap|cpuid|invd|wbinvd|invlpg|rdtsc|rdmsr|wrmsr|cmov[a-z]+|sysenter|sysexit)\b'

symbol_address() {
  nm "$1" | awk -v name="$2" '$3 == name { print "0x" $1 }'
}

# Prints each instruction of the range whose bytes, past the prefixes an
# 8086 has (segment, LOCK, REP), begin with one the 8086 lacks.
beyond_8086() {
  objdump -d -m i8086 --start-address="$2" --stop-address="$3" "$1" |
    awk -F '\t' '/^ *[0-9a-f]+:\t/ {
      n = split($2, bytes, " ")
      i = 1
      while (i < n && bytes[i] ~ /^(26|2e|36|3e|f0|f2|f3)$/) i++
      if (bytes[i] ~ /^(0f|6[0-9a-f]|c0|c1|c8|c9)$/) print
    }'
}

status=0
for program in "$@"; do
  name=${program##*/}
  found=$(objdump -d -m i8086 "$program" | grep -E "$later" || true)
  if [[ -n "$found" ]]; then
    echo "$name needs more than a 386:"
    echo "$found"
    status=1
  fi
  start=$(symbol_address "$program" _start)
  end=$(symbol_address "$program" quipstowEntryOf386)
  if [[ -z "$start" || -z "$end" ]] || ((end - start < 16)); then
    echo "$name has no entry of 8086 code before quipstowEntryOf386"
    status=1
    continue
  fi
  found=$(beyond_8086 "$program" "$start" "$end")
  if [[ -n "$found" ]]; then
    echo "$name's entry needs more than an 8086:"
    echo "$found"
    status=1
  fi
done
((status == 0)) && echo "no instruction beyond the 386 in $#, none beyond the 8086 in their entry"
exit "$status"
