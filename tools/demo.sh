#!/usr/bin/env bash
# The main job: build the bundle and its two tools, generate a 24-channel test
# signal (input n is a sine of n x 110 Hz), mix it through the plugin with
# lv2apply (which finds the bundle through LV2_PATH), measure the gains of the
# mix from the two files and print them; then open the editor in the test host
# with the same two gains set and render it to out/editor.png.
# Every output carries its own input at 1 (the bundle's defaults) but for two
# routes set on the command line: input 1 goes to output 2 at -0.5 (inverted,
# added to input 2), and gain_3_3 at 0.25 replaces the unity route of output 3.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/deps.sh"

# Only what this script runs; the tests and benchmarks are left to tools/test.sh.
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_BENCH=OFF >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target quillon quillonUI_gl quillon_preview quillon_gains >/dev/null

out="$here/out"
mkdir -p "$out"
synth=()
for n in $(seq 1 24); do synth+=(sine $((n * 110))); done
sox -n -r 48000 -c 24 -b 32 -e floating-point "$out/input24.wav" synth 2 "${synth[@]}" gain -6

uri='http://quillon-audio.example/oss/lv2/quillon#i24o24'
LV2_PATH="$here/build/lv2:/usr/lib/lv2" lv2apply -c gain_1_2 -0.5 -c gain_3_3 0.25 \
  -i "$out/input24.wav" -o "$out/mix24.wav" "$uri"

channels=$(soxi -c "$out/mix24.wav" 2>/dev/null)
frames=$(soxi -s "$out/mix24.wav" 2>/dev/null)
echo "quillon: mixed ${channels} channels x ${frames} frames at 48000 Hz through ${uri} into out/mix24.wav"

# The gains each output carries, fitted over the inputs past the first 0.1 s
# (the gains glide from 0 at the start).
gains=$("$here/build/tools/quillon_gains" --skip 0.1 "$out/input24.wav" "$out/mix24.wav")
echo "quillon: gains measured from out/input24.wav and out/mix24.wav (past the first 0.1 s):"
grep -E '^out (1|2|3) =' <<<"$gains" | sed 's/^/  /'
others=0
for n in $(seq 4 24); do
  grep -qx "out $n = 1.000 × in $n" <<<"$gains" && others=$((others + 1))
done
if [ "$others" = 21 ]; then
  echo "  out 4 … out 24 = 1.000 × their own input"
else
  grep -E '^out ([4-9]|1[0-9]|2[0-4]) =' <<<"$gains" | sed 's/^/  /'
fi

# The editor with the same settings, the pointer over the inverted route.
"$here/build/tools/quillon_preview" -o "$out/editor.png" --port 49=-0.5 --port 98=0.25 --hover 1,2
