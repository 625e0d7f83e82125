#!/usr/bin/env bash
# What a host shows of the plugin besides its ports: version, maintainer,
# description, license (and the LICENSE file with that license's text), the
# unit of the 576 gain ports; the editor in the manifest where the bundle has
# it; and no prefix declared that a file does not use.
#   bundle_metadata_test.sh BUNDLE_DIR SOURCE_DIR
set -euo pipefail
bundle=$1 source=$2
uri='http://quillon-audio.example/oss/lv2/quillon#i24o24'
fail() { echo "FAIL: $*" >&2; exit 1; }
lv2='http://lv2plug.in/ns/lv2core#'
nt=$(sordi "$bundle/quillon.ttl" 2>/dev/null)
has() { grep -qF -- "$1" <<<"$nt" || fail "quillon.ttl lacks: $1"; }

has "<$uri> <${lv2}minorVersion> \"1\"^^<http://www.w3.org/2001/XMLSchema#integer> ."
has "<$uri> <${lv2}microVersion> \"0\"^^<http://www.w3.org/2001/XMLSchema#integer> ."
has "<$uri> <http://usefulinc.com/ns/doap#license> <http://opensource.org/licenses/isc> ."
maintainer=$(grep -F "<$uri> <http://usefulinc.com/ns/doap#maintainer> " <<<"$nt" | awk '{print $3}')
[ -n "$maintainer" ] || fail "no doap:maintainer"
has "$maintainer <http://xmlns.com/foaf/0.1/name> \"Quillon developers\" ."
comment=$(grep -F "<$uri> <http://www.w3.org/2000/01/rdf-schema#comment> " <<<"$nt" | sed 's/^[^"]*"//; s/" \.$//')
[ -n "$comment" ] || fail "no rdfs:comment"
sentences=$(grep -o '\. \|\.$' <<<"$comment" | wc -l)
[ "$sentences" -ge 1 ] && [ "$sentences" -le 2 ] || fail "the comment has $sentences sentences: $comment"

# units:coef on exactly the 576 control ports.
coef=$(grep -F '<http://lv2plug.in/ns/extensions/units#unit> <http://lv2plug.in/ns/extensions/units#coef> .' <<<"$nt" | awk '{print $1}' | sort)
control=$(grep -F "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <${lv2}ControlPort> ." <<<"$nt" | awk '{print $1}' | sort)
[ "$(wc -l <<<"$coef")" = 576 ] || fail "$(wc -l <<<"$coef") ports carry units:coef, not 576"
[ "$coef" = "$control" ] || fail "the ports with units:coef are not the control ports"

# The declared license's text, in full, at the top of the repository.
license="$source/LICENSE"
[ -f "$license" ] || fail "no LICENSE file"
[ "$(head -n 1 "$license")" = 'ISC License' ] || fail "LICENSE is not the ISC license"
grep -q '^Copyright (c) [0-9]* Quillon developers$' "$license" || fail "LICENSE names no copyright holder"
grep -q '^Permission to use, copy, modify, and/or distribute this software for any$' "$license" &&
  grep -q '^OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.$' "$license" ||
  fail "LICENSE does not hold the whole ISC text"

# The manifest names the editor exactly when its module is in the bundle (a
# module-only build makes none), and names the mixer's binary either way.
manifest=$(sordi "$bundle/manifest.ttl" 2>/dev/null)
grep -qF "<$uri> <${lv2}binary> <file://$bundle/quillon.so> ." <<<"$manifest" ||
  fail "the manifest does not name quillon.so"
if [ -f "$bundle/quillonUI_gl.so" ]; then
  grep -qF "<$uri> <http://lv2plug.in/ns/extensions/ui#ui> <${uri}ui_gl> ." <<<"$manifest" ||
    fail "the manifest does not name the editor"
else
  ! grep -qF 'http://lv2plug.in/ns/extensions/ui#' <<<"$manifest" ||
    fail "the manifest names an editor that the bundle lacks"
fi

# Every declared prefix is used.
for ttl in "$bundle"/*.ttl; do
  for p in $(sed -n 's/^@prefix \([a-z]*\): .*/\1/p' "$ttl"); do
    [ "$(grep -v '^@prefix' "$ttl" | grep -c "\b$p:")" -gt 0 ] || fail "$(basename "$ttl") declares $p: and never uses it"
  done
done
echo "bundle metadata checked"
