#!/usr/bin/env bash
# Runs a batch file in a headless DOSBox: DRIVE, a directory of the host,
# is drive C:, the batch file lies there, and DOSBox ends when the batch
# does. DOSBox's own DOS runs the programs, on an emulated 386 at a fixed
# speed: its normal core refuses the 486's instructions there, so a program
# that uses one hangs until the bound. A DOSBox stuck in a DOS call ignores
# SIGTERM, hence the kill after the bound; a long [autoexec] section crashes
# it, hence the batch file. What DOSBox prints goes to DRIVE/../dosbox.log.
#
# Usage: dosbox_run.sh DRIVE BATCH [SECONDS [CYCLES]]
# CYCLES, the fixed speed in instructions a millisecond, is 50000 unless
# told.
set -euo pipefail

drive=$(realpath "$1")
batch=$2
bound=${3:-60}
cycles=${4:-50000}
config=$(mktemp)
trap 'rm -f "$config"' EXIT
cat >"$config" <<CONFIG
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=386
cycles=fixed $cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
xms=false
ems=false
umb=false
[autoexec]
mount c "$drive"
c:
call $batch
exit
CONFIG
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout -k 5 "$bound" dosbox -conf "$config" -noconsole -exit \
  >"$drive/../dosbox.log" 2>&1
