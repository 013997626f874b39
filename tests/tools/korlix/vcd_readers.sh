#!/bin/sh
# The waveform of `korlix print --vcd`, read by the tools people open it
# with: sigrok's parallel decoder must find the printed file in it, byte for
# byte, and so it must after GTKWave's vcd2fst has read it and fst2vcd has
# written it back.
#   vcd_readers.sh KORLIX WORK_DIR [PRINT OPTIONS...]
# Exits 77 (skipped) when a reader is not installed.
set -u
korlix="$1"
work="$2"
shift 2

for tool in sigrok-cli vcd2fst fst2vcd; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (Debian: sigrok-cli, gtkwave; ./scripts/test installs them)"
    exit 77
  fi
done

fail() {
  echo "FAILED: $*"
  exit 1
}

mkdir -p "$work" || fail "cannot make $work"

# 2000 bytes, more than the port's log of pin changes holds in changes:
# eight runs of all 256 values, each in another order.
escapes=""
i=0
while [ "$i" -lt 2000 ]; do
  b=$(((i * 167 + i / 256) % 256))
  escapes="$escapes\\$((b / 64))$((b / 8 % 8))$((b % 8))"
  i=$((i + 1))
done
printf "$escapes" >"$work/printed.bin" || fail "cannot write $work/printed.bin"
od -An -v -tx1 "$work/printed.bin" | tr -s ' \n' '\n\n' | sed '/^$/d' >"$work/printed.hex"

"$korlix" print "$work/printed.bin" --vcd "$work/pins.vcd" "$@" || fail "korlix print --vcd $* failed"
if grep -q '^\$comment .*pin changes lost' "$work/pins.vcd"; then fail "the waveform says pin changes were lost"; fi

# The bytes sigrok's parallel decoder finds in a VCD, one hex pair a line:
# clocked by nSTROBE's falling edge, when the printer starts taking the byte
# the data lines hold. The decoder reports a byte at the next clock edge, so
# a copy gets one more strobe pulse after the end to close the last one.
decode() {
  strobe=$(sed -n 's/^\$var wire 1 \(.*\) nSTROBE \$end$/\1/p' "$1")
  [ -n "$strobe" ] || fail "$1 has no nSTROBE wire"
  end=$(sed -n 's/^#\([0-9]*\)$/\1/p' "$1" | tail -n 1)
  { cat "$1"; printf '#%s\n0%s\n#%s\n1%s\n' $((end + 1)) "$strobe" $((end + 2)) "$strobe"; } >"$1.closed"
  sigrok-cli -I vcd -i "$1.closed" \
    -P parallel:clk=nSTROBE:d0=D0:d1=D1:d2=D2:d3=D3:d4=D4:d5=D5:d6=D6:d7=D7:clock_edge=falling \
    >"$1.decoded" 2>"$1.errors"
  status=$?
  # Debian 12's sigrok-cli aborts as its Python shuts down, after the
  # decoding is done and written out; any other failure is one.
  if [ "$status" -ne 0 ] && ! grep -q 'Python runtime state: finalizing' "$1.errors"; then
    cat "$1.errors"
    fail "sigrok-cli could not decode $1 (exit status $status)"
  fi
  sed -n 's/^parallel-1: //p' "$1.decoded" >"$1.hex"
}

same_bytes() {
  if ! cmp -s "$work/printed.hex" "$1.hex"; then
    echo "printed ($(wc -l <"$work/printed.hex") bytes) and decoded ($(wc -l <"$1.hex") bytes) differ:"
    diff "$work/printed.hex" "$1.hex" | head -n 10
    fail "$2"
  fi
}

decode "$work/pins.vcd"
same_bytes "$work/pins.vcd" "sigrok's parallel decoder does not find the printed file in the waveform"

# vcd2fst says nothing and exits 0 on input it cannot read, but then
# writes no FST; fst2vcd writes back what GTKWave's reader took in.
rm -f "$work/pins.fst"
vcd2fst "$work/pins.vcd" "$work/pins.fst" >"$work/vcd2fst.out" 2>&1 || fail "vcd2fst failed: $(cat "$work/vcd2fst.out")"
[ -s "$work/pins.fst" ] || fail "vcd2fst could not read the waveform: $(cat "$work/vcd2fst.out")"
fst2vcd "$work/pins.fst" >"$work/round_trip.vcd" || fail "fst2vcd could not read what vcd2fst wrote"
decode "$work/round_trip.vcd"
same_bytes "$work/round_trip.vcd" "the waveform as GTKWave read it does not hold the printed file"

echo "sigrok-cli and GTKWave's vcd2fst read the waveform: $(wc -l <"$work/printed.hex") bytes, as printed"
