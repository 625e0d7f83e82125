#!/usr/bin/env bash
# `cmake --install` of a build folder, as a user or a packager runs it: into a
# fresh prefix given on the command line, then once more staged under DESTDIR;
# the per-user component into HOME, then staged under DESTDIR.
# Each installed bundle is then used from there by lilv's tools (lv2info sees
# the 624 ports and the editor, lv2apply mixes a short file) and the installed
# editor module must resolve the platform layer beside itself, not in the build.
#   install_test.sh BUILD_DIR   (QUILLON_TOOL_PRELOAD: LD_PRELOAD for lv2apply)
set -euo pipefail
build=$1
uri='http://quillon-audio.example/oss/lv2/quillon#i24o24'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

check_bundle() {  # LV2_DIR: the folder that holds quillon.lv2
  local lv2=$1 bundle=$1/quillon.lv2
  for f in manifest.ttl quillon.ttl quillon_ui.ttl quillon.so quillonUI_gl.so libquillon_platform.so; do
    [ -f "$bundle/$f" ] || fail "$bundle/$f was not installed"
  done
  local info
  info=$(LV2_PATH="$lv2:/usr/lib/lv2" lv2info "$uri") || fail "lv2info does not find $uri under $lv2"
  grep -q "Bundle: *file://$bundle/" <<<"$info" || fail "lv2info names another bundle than $bundle"
  [ "$(grep -c '^	Port [0-9]*:' <<<"$info")" = 624 ] || fail "lv2info does not list 624 ports"
  grep -q 'Class:  http://lv2plug.in/ns/extensions/ui#CocoaUI' <<<"$info" || fail "lv2info shows no editor"
  grep -q "Binary: file://$bundle/quillonUI_gl.so" <<<"$info" || fail "the editor is not the installed one"
  grep -q 'Class: *Mixer Plugin' <<<"$info" || fail "lilv does not name the class Mixer Plugin"

  # The editor module finds the platform layer through its own folder.
  # (ldd's output is kept first: grep -q stopping early would break the pipe.)
  local libs
  libs=$(ldd "$bundle/quillonUI_gl.so")
  grep -qF "libquillon_platform.so => $bundle/libquillon_platform.so (" <<<"$libs" ||
    fail "the installed editor does not load $bundle/libquillon_platform.so: $(grep quillon <<<"$libs")"

  # A short 24-channel file through the installed plugin: input 1 at -0.5 on
  # output 2, so output 2 ends up holding both inputs.
  sox -n -r 48000 -c 24 -b 32 -e floating-point "$work/in.wav" synth 0.05 sine 440 gain -6
  LV2_PATH="$lv2:/usr/lib/lv2" env ${QUILLON_TOOL_PRELOAD:+LD_PRELOAD="$QUILLON_TOOL_PRELOAD" ASAN_OPTIONS=detect_leaks=0} \
    lv2apply -c gain_1_2 -0.5 -i "$work/in.wav" -o "$work/out.wav" "$uri" || fail "lv2apply failed on $lv2"
  [ "$(soxi -c "$work/out.wav" 2>/dev/null)" = 24 ] || fail "lv2apply wrote no 24-channel file"
  [ "$(soxi -s "$work/out.wav" 2>/dev/null)" = 2400 ] || fail "lv2apply wrote the wrong length"
  rm -f "$work/in.wav" "$work/out.wav"
}

# 1. A prefix given at install time.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -d "$work/prefix/lib/lv2/quillon.lv2" ] || fail "--prefix $work/prefix did not receive lib/lv2/quillon.lv2"
check_bundle "$work/prefix/lib/lv2"

# 2. A packager's staging: DESTDIR in front of the prefix, nothing outside it.
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr/local >/dev/null
[ -d "$work/stage/usr/local/lib/lv2/quillon.lv2" ] || fail "DESTDIR staging missed usr/local/lib/lv2/quillon.lv2"
[ "$(cd "$work/stage" && find . -mindepth 1 -maxdepth 4 -type d | sort | tr '\n' ' ')" = \
  "./usr ./usr/local ./usr/local/lib ./usr/local/lib/lv2 " ] || fail "DESTDIR staging wrote elsewhere"
check_bundle "$work/stage/usr/local/lib/lv2"

# 3. The per-user component, with HOME pointed into the scratch folder.
HOME="$work/home" cmake --install "$build" --component user >/dev/null
check_bundle "$work/home/.lv2"

# 4. The per-user component staged: DESTDIR once in front of HOME, so the
# bundle lands in DESTDIR$HOME/.lv2, not in HOME itself nor under DESTDIR twice.
# (HOME lies in the scratch folder too, so a fault there writes nowhere else.)
home="$work/staged-home"
DESTDIR="$work/user-stage" HOME="$home" cmake --install "$build" --component user >/dev/null
[ ! -e "$home" ] || fail "the staged per-user install wrote into HOME itself"
[ -d "$work/user-stage$home/.lv2/quillon.lv2" ] || fail "DESTDIR staging of the user component missed DESTDIR\$HOME/.lv2/quillon.lv2"
[ "$(cd "$work/user-stage" && find . -name quillon.lv2 -type d)" = ".$home/.lv2/quillon.lv2" ] ||
  fail "DESTDIR staging of the user component wrote elsewhere: $(cd "$work/user-stage" && find . -name quillon.lv2)"
check_bundle "$work/user-stage$home/.lv2"
echo "install: prefix, DESTDIR and per-user installs, plain and staged, checked"
