#!/usr/bin/env bash
# Runs a batch file on the FreeDOS kernel in qemu-system-i386: a real DOS,
# where DOSBox imitates one. DRIVE, a directory of the host, becomes drive
# C:, a FAT16 hard disk of its own, with the batch file in its root; when
# the batch ends, so does qemu (EXIT.COM writes to the isa-debug-exit
# port), and C:'s files replace DRIVE's. The boot diskette is
# $QUIPSTOW_FREEDOS_IMAGE, copied, with an AUTOEXEC.BAT of this script's.
# A file of DRIVE that its owner may not write is read-only on C:.
# The console is COM1 (CTTY AUX), which goes to DRIVE/../freedos.log.
#
# Usage: freedos_run.sh [OPTION]... DRIVE BATCH [SECONDS]
#        freedos_run.sh --ready
#   --ready          ends with 0 when the image, qemu and mtools are there,
#                    else writes why not and ends with 1
#   --b IMAGE        IMAGE, a diskette image, is drive B: (written in place)
#   --b-empty        drive B: is there without a disk (int 24h on access)
#   --keyboard       the console stays on the screen and the keyboard, so
#                    that keys sent reach DOS as typed; the batch writes
#                    what the log should show with ">AUX"
#   --keys MARKER SECONDS KEYS
#                    once MARKER shows in the log, waits SECONDS, then types
#                    KEYS, qemu's key names separated by commas (ctrl-c,
#                    ctrl-pause, ret), through qemu's monitor
#   --memory MIB     the machine's memory (4 MiB unless told)
# The run fails when the batch didn't end within SECONDS (60 unless told).
set -euo pipefail

image=${QUIPSTOW_FREEDOS_IMAGE:-}
unready() {
  if [[ -z $image ]]; then
    echo "QUIPSTOW_FREEDOS_IMAGE names no FreeDOS boot diskette"
  elif [[ ! -f $image ]]; then
    echo "no FreeDOS boot diskette at $image"
  elif ! command -v qemu-system-i386 >/dev/null; then
    echo "qemu-system-i386 is missing (package qemu-system-x86)"
  elif ! command -v mcopy >/dev/null || ! command -v mformat >/dev/null; then
    echo "mcopy or mformat is missing (package mtools)"
  else
    return 1
  fi
}

drive_b=()
keyboard=false
marker="" delay=0 keys=""
memory=4
while [[ $1 == --* ]]; do
  case $1 in
    --ready) ! unready; exit ;;
    --b) drive_b=(-drive "file=$(realpath "$2"),format=raw,if=floppy,index=1")
      shift ;;
    --b-empty) drive_b=(-drive if=floppy,index=1) ;;
    --keyboard) keyboard=true ;;
    --keys) marker=$2 delay=$3 keys=$4
      shift 3 ;;
    --memory) memory=$2
      shift ;;
    *) echo "freedos_run.sh: unknown option $1" >&2
      exit 2 ;;
  esac
  shift
done
if why=$(unready); then
  echo "freedos_run.sh: $why" >&2
  exit 2
fi
drive=$(realpath "$1")
batch=$2
bound=${3:-60}
log="$drive/../freedos.log"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# C: is a partition from the 63rd sector on, as DOS's FDISK lays it out:
# the partition table of the master boot record holds it, a FAT16 one of
# 2 KiB clusters, as FORMAT makes on a disk of 32 MiB.
disk="$work/c.img"
sectors=$((32 * 2048))
first=63
cluster=4
truncate -s $((sectors * 512)) "$disk"
little_endian() {  # VALUE: its four bytes, as printf escapes
  local value=$1
  printf '\\x%02x' $((value & 255)) $((value >> 8 & 255)) \
    $((value >> 16 & 255)) $((value >> 24 & 255))
}
printf "\\x80\\x01\\x01\\x00\\x06\\xfe\\xff\\xff$(little_endian $first)$(little_endian $((sectors - first)))" |
  dd of="$disk" bs=1 seek=446 conv=notrunc status=none
printf '\x55\xaa' | dd of="$disk" bs=1 seek=510 conv=notrunc status=none
partition="$disk@@$((first * 512))"
mformat -i "$partition" -T $((sectors - first)) -h 16 -s 63 -H $first \
  -c $cluster ::
if [[ -n $(ls -A "$drive") ]]; then
  mcopy -s -m -i "$partition" "$drive"/* ::/
fi
# A file that its owner may not write is read-only on C:.
(cd "$drive" && find . -type f ! -perm -u=w -printf '%P\0') |
  while IFS= read -r -d '' file; do
    mattrib -i "$partition" +r "::/$file"
  done

boot="$work/boot.img"
cp "$image" "$boot"
{
  printf '@ECHO OFF\r\n'
  $keyboard || printf 'CTTY AUX\r\n'
  printf 'C:\r\nCD \\\r\nCALL %s\r\nA:\\EXIT.COM\r\n' "$batch"
} >"$work/AUTOEXEC.BAT"
# mov al,0; out 0f4h,al; int 20h
printf '\xb0\x00\xe6\xf4\xcd\x20' >"$work/EXIT.COM"
mcopy -o -i "$boot" "$work/AUTOEXEC.BAT" "$work/EXIT.COM" ::/

monitor=()
if [[ -n $marker ]]; then
  mkfifo "$work/monitor.in" "$work/monitor.out"
  monitor=(-monitor "pipe:$work/monitor")
fi
: >"$log"
timeout -k 5 "$bound" qemu-system-i386 -display none -no-reboot \
  -m "$memory" -boot a -drive "file=$boot,format=raw,if=floppy" \
  "${drive_b[@]}" -drive "file=$disk,format=raw,if=ide" \
  -serial "file:$log" -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
  "${monitor[@]}" &
qemu=$!
if [[ -n $marker ]]; then
  cat "$work/monitor.out" >/dev/null &
  # Bounded by qemu's own bound: the wait ends when qemu does.
  while kill -0 $qemu 2>/dev/null && ! grep -qF "$marker" "$log"; do
    sleep 0.05
  done
  sleep "$delay"
  for key in ${keys//,/ }; do
    printf 'sendkey %s\n' "$key" >"$work/monitor.in"
    sleep 0.1
  done
fi
status=0
wait $qemu || status=$?
# isa-debug-exit ends qemu with twice the value written, plus one.
if ((status != 1)); then
  echo "freedos_run.sh: the batch didn't end within $bound s (status $status)" >&2
  exit 1
fi

find "$drive" -mindepth 1 -delete
if [[ -n $(mdir -b -i "$partition" ::/ 2>/dev/null) ]]; then
  mcopy -s -m -n -i "$partition" '::/*' "$drive/"
fi
