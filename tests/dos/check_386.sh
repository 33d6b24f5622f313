#!/usr/bin/env bash
# Checks that DOS programs run on a 386: their disassembly holds no
# instruction that came with the 486 or later. clang emits cmpxchg and
# xadd for atomics even for -march=i386, so this catches an atomic that
# slipped into the DOS build.
#
# Usage: check_386.sh PROGRAM.elf...
set -euo pipefail

later='\b(cmpxchg|cmpxchg8b|xadd|bswap|cpuid|invd|wbinvd|invlpg|rdtsc|rdmsr|wrmsr|cmov[a-z]+|sysenter|sysexit)\b'
status=0
for program in "$@"; do
  found=$(objdump -d -m i8086 "$program" | grep -E "$later" || true)
  if [[ -n "$found" ]]; then
    echo "${program##*/} needs more than a 386:"
    echo "$found"
    status=1
  fi
done
((status == 0)) && echo "no instruction beyond the 386 in $#"
exit "$status"
