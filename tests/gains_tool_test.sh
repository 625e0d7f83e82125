#!/usr/bin/env bash
# The gain measuring tool on a mix made by sox with known weights: three sines
# in, two outputs out (out 1 = 0.5 x in 1 - 0.25 x in 3, out 2 = in 2), weights
# on either side of what three decimals show, and its command line refusals.
#   gains_tool_test.sh QUILLON_GAINS
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

sox -n -r 48000 -c 3 -b 32 -e floating-point "$work/in.wav" synth 1 sine 110 sine 220 sine 330 gain -6
sox -D "$work/in.wav" -b 32 -e floating-point "$work/out.wav" remix 1v0.5,3v-0.25 2
got=$("$tool" --skip 0 "$work/in.wav" "$work/out.wav")
want=$'out 1 = 0.500 × in 1 − 0.250 × in 3\nout 2 = 1.000 × in 2'
[ "$got" = "$want" ] || fail "measured:"$'\n'"$got"$'\n'"wanted:"$'\n'"$want"
[ "$("$tool" --out 2 "$work/in.wav" "$work/out.wav")" = 'out 2 = 1.000 × in 2' ] || fail "--out 2"

# A silent output has no term; a negative first term keeps its sign.
sox -D "$work/in.wav" -b 32 -e floating-point "$work/neg.wav" remix 2v-1.5 0
[ "$("$tool" "$work/in.wav" "$work/neg.wav")" = $'out 1 = −1.500 × in 2\nout 2 = 0' ] || fail "negative or silent output"

# A weight too small for three decimals shows no term; one that shows at
# three decimals does, however small.
sox -D "$work/in.wav" -b 32 -e floating-point "$work/small.wav" remix 1v0.002,3v0.0004 2
[ "$("$tool" "$work/in.wav" "$work/small.wav")" = $'out 1 = 0.002 × in 1\nout 2 = 1.000 × in 2' ] ||
  fail "small weights: $("$tool" "$work/in.wav" "$work/small.wav")"

for args in "--skip -1" "--skip nan" "--skip 1s" "--out 0" "--out 3x" "--out 3"; do
  set +e
  err=$("$tool" $args "$work/in.wav" "$work/out.wav" 2>&1 >/dev/null)
  status=$?
  set -e
  [ "$status" = 2 ] || fail "$args: exit $status, not 2"
  [[ "$err" == "quillon_gains: ${args%% *} "* ]] || fail "$args: said $err"
done
set +e
"$tool" "$work/in.wav" "$work/missing.wav" 2>/dev/null
status=$?
set -e
[ "$status" = 1 ] || fail "a missing file: exit $status, not 1"
echo "gains tool checked"
