#!/usr/bin/env bash
# The main job: build the bundle, generate a 24-channel test signal (input n
# is a sine of n x 110 Hz), mix it through the plugin with lv2apply (which
# finds the bundle through LV2_PATH) and print a one-line summary; then open
# the editor in the test host with the same two gains set and render it to
# out/editor.png.
# Besides the bundle's defaults (each input to its own output), input 1 is
# also sent to output 2 at -0.5 (inverted) and input 3 to output 3 at 0.25.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/deps.sh"

cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(nproc)" >/dev/null

out="$here/out"
mkdir -p "$out"
synth=()
for n in $(seq 1 24); do synth+=(sine $((n * 110))); done
sox -n -r 48000 -c 24 -b 32 -e floating-point "$out/input24.wav" synth 2 "${synth[@]}" gain -6

uri='http://quillon-audio.example/oss/lv2/quillon#i24o24'
LV2_PATH="$here/build/lv2" lv2apply -c gain_1_2 -0.5 -c gain_3_3 0.25 \
  -i "$out/input24.wav" -o "$out/mix24.wav" "$uri"

channels=$(soxi -c "$out/mix24.wav" 2>/dev/null)
frames=$(soxi -s "$out/mix24.wav" 2>/dev/null)
peak=$(sox "$out/mix24.wav" -n stats 2>&1 | awk '/^Pk lev dB/ {print $4; exit}')
echo "quillon: mixed ${channels} channels x ${frames} frames at 48000 Hz through ${uri} into out/mix24.wav (peak ${peak} dBFS)"

# The editor with the same settings, the pointer over the inverted route.
"$here/build/tools/quillon_preview" -o "$out/editor.png" --port 49=-0.5 --port 98=0.25 --hover 1,2
