#!/usr/bin/env bash
# The game page on phones and desktops in Debian's headless Chromium (pwa.js drives it): the
# canvas fills a 412x915 and a 915x412 touch phone and a 1280x720 desktop window at the
# display's pixel density with the whole title logo on screen and nothing to scroll, and
# follows the phone's turn; a browser gamepad binds its stick's press to Button 1 on the
# redefinition screen (in place of A), starts a game on Normal and fires with that press,
# turns the ship, and pauses; the page is installable; its service worker starts the game without the server
# and takes a new build on the next visit whole; and no page breaches its content security
# policy.
# Environment: KIVO_OUT, KIVO_SERVER (cobalt-scores), KIVO_WEB_SITE (build-web/site).
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../window/harness.sh"
WORK=$(mktemp -d /tmp/kivo_pwa.XXXXXX)
trap 'h_cleanup; rm -rf "$WORK"' EXIT
# frac FILE X Y W H FX : the mean of FX over a region
frac() { convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fx "$6" -format '%[fx:mean]' info:; }
above() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v > t) }'; }
# shots_fired BEFORE/HELD : no shot in flight before the button, some while it was held
shots_fired() { [ "${1%/*}" = 0 ] && [ "${1#*/}" -gt 0 ] 2>/dev/null; }
SCREEN_REDEFINE=3 # The game's screen number of the redefinition screen
below() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v < t) }'; }
# has_all LIST ITEM... : every ITEM is one of the comma-separated entries of LIST
has_all() {
    local list=",$1," item
    shift
    for item in "$@"; do [[ $list == *",$item,"* ]] || return 1; done
}
# contains TEXT PIECE... : every PIECE occurs in TEXT
contains() {
    local text=$1 piece
    shift
    for piece in "$@"; do [[ $text == *"$piece"* ]] || return 1; done
}
# The title logo of a screenshot (at half scale): "left right width" of its orange lower
# word, then of the blue upper word found above it, then the picture's width. Each word
# is the bounding box of its letters' colours.
ORANGE='(r>0.8)*(g>0.35)*(g<0.85)*(b<0.45)' BLUE='(r<0.6)*(g>0.55)*(b>0.9)'
logo_box() {
    convert "$1" -scale 50% "$WORK/half.png"
    local o b
    o=$(convert "$WORK/half.png" -fx "$ORANGE" -format '%@' info:)
    b=$(convert "$WORK/half.png" -crop "x${o##*+}+0+0" +repage -fx "$BLUE" -format '%@' info:)
    echo "$o $b $(identify -format '%w' "$WORK/half.png")" |
        sed 's/\([0-9]*\)x[0-9]*+\([0-9]*\)+[0-9]*/\2 \1/g'
}
# logo_on_screen FILE : both words clear of the left and right edges, the lower one at
# least a quarter of the width (the logo is there, not a speck).
logo_on_screen() {
    read -r ox ow bx bw w < <(logo_box "$1")
    log "$(basename "$1"): logo words at x $ox+$ow and $bx+$bw of $w (half scale)"
    [ "$ox" -ge 2 ] && [ $((ox + ow)) -le $((w - 2)) ] && [ "$bx" -ge 2 ] &&
        [ $((bx + bw)) -le $((w - 2)) ] && [ $((ow * 4)) -ge "$w" ] && [ "$bw" -ge 10 ]
}

check "the site was built (./build-web.sh)" test -s "$KIVO_WEB_SITE/sw.js"
check "playwright-core is installed (npm ci in tests/browser)" test -d "$HERE/node_modules/playwright-core"
# A copy of the site: the update case changes a file and stamps a new build.
cp -r "$KIVO_WEB_SITE" "$WORK/site"
timeout 300 node "$HERE/pwa.js" "$KIVO_SERVER" "$WORK/site" "$HERE/../../tools/web-version.sh" \
    "$H_OUT" "$WORK" >"$H_OUT/pwa.txt" 2>&1
check "the browser run went through" test $? -eq 0
cat "$H_OUT/pwa.txt"
r() { sed -n "s/^RESULT $1 //p" "$H_OUT/pwa.txt"; }

# [SECTION] Layout: the canvas fills the viewport but the 28-pixel bar below it.
for v in phone_portrait:412x915 phone_landscape:915x412 desktop:1280x720; do
    name=${v%%:*} size=${v#*:} w=${size%x*} h=${size#*x}
    check "$name: the title is reached" [ "$(r "${name}_title")" = 1 ]
    check "$name: the viewport is ${size}" [ "$(r "${name}_viewport")" = "$size" ]
    check "$name: the canvas spans the whole width, from the top to the bar" \
        [ "$(r "${name}_canvas_box")" = "0,0,${w}x$((h - 28))" ]
    check "$name: the bar ends at the bottom of the viewport" [ "$(r "${name}_footer_bottom")" = "$h" ]
    check "$name: nothing to scroll (document size = viewport)" [ "$(r "${name}_scroll")" = "$size" ]
    check "$name: the backing store is the CSS size x pixel ratio (capped at 2)" \
        [ "$(r "${name}_backing")" = "$(r "${name}_backing_expected")" ]
    check "$name: no browser gesture or selection on the canvas" \
        [ "$(r "${name}_styles")" = "none|none" ]
    check "$name: the whole title logo is on screen" logo_on_screen "$H_OUT/layout_$name.png"
    check "$name: the viewport cannot be zoomed" \
        [ "$(r "${name}_viewport_meta")" = "width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no" ]
done
check "the phone turned: the canvas follows (915x412)" \
    [ "$(r phone_turned_canvas_box)/$(r phone_turned_scroll)" = "0,0,915x384/915x412" ]
check "the phone turned: the whole title logo is on screen" logo_on_screen "$H_OUT/layout_phone_turned.png"
check "the phone turned: the backing store follows" \
    [ "$(r phone_turned_backing)" = "$(r phone_turned_backing_expected)" ]

# [SECTION] The gamepad.
check "gamepad: the title is reached" [ "$(r pad_title)" = 1 ]
check "gamepad: Options, then Controller, opens the redefinition screen" \
    [ "$(r pad_redefine_screen)" = "$SCREEN_REDEFINE" ]
check "gamepad: the stick's press is captured, once, for Button 1" [ "$(r pad_caught)" = 508 ]
check "gamepad: Save, then Back, returns to the title" [ "$(r pad_back_on_menu)" = 0/0 ]
check "gamepad: the stick's press, now Button 1, twice starts a game on Normal" \
    [ "$(r pad_mode)/$(r pad_difficulty)" = 10/2 ]
check "gamepad: the stick's press held fires (shots in flight: none before, some while held)" \
    shots_fired "$(r pad_shots_stick_press)"
check "gamepad: A, whose Button 1 binding the press replaced, fires no more" \
    [ "$(r pad_shots_a)" = 0/0 ]
check "gamepad: Start pauses, Start again resumes" \
    [ "$(r pad_paused_after_start)/$(r pad_paused_after_second_start)" = 1/0 ]
before="$H_OUT/pad_play.png" after="$H_OUT/pad_turned.png"
red='(r>0.6)*(g<0.5)'
check "gamepad: the ship starts at the ring's bottom centre (red there)" \
    above "$(frac "$before" 380 540 40 60 "$red")" 0.02
check "gamepad: the stick turned the ship away from the bottom centre" \
    below "$(frac "$after" 380 540 40 60 "$red")" 0.005

# [SECTION] Installable; offline start; the next build whole.
check "the page is installable (no installability error)" [ "$(r installability_errors)" = "[]" ]
check "the manifest reads without error" [ "$(r manifest_errors)" = "[]" ]
b1=$(r build1) b2=$(r build2)
check "the page names its build (16 hex digits)" bash -c "[[ '$b1' =~ ^[0-9a-f]{16}$ ]]"
check "the new build has another name" bash -c "[ -n '$b2' ] && [ '$b1' != '$b2' ]"
first=$(r sw_first)
log "first visit: $first"
kept='"kept":["/play/","/play/cobalt.data","/play/cobalt.js","/play/cobalt.wasm","/play/icon-192.png","/play/icon-512.png","/play/icon-maskable-192.png","/play/icon-maskable-512.png","/play/manifest.webmanifest"]'
check "the worker keeps the build's files, and nothing else, in the build's cache" \
    contains "$first" "\"caches\":[\"cobalt-$b1\"],$kept"
check "the worker's scope is /play/" contains "$first" "\"scope\":\"http://127.0.0.1:" "/play/\",\"active\""
check "offline: the title is reached" [ "$(r sw_offline_title)" = 1 ]
offline=$(r sw_offline_files)
log "offline files: $offline"
check "offline: the page and its three files came from the worker, of the first build" \
    has_all "$offline" "./::sw:200" "cobalt.js:$b1:sw:200" "cobalt.wasm:$b1:sw:200" "cobalt.data:$b1:sw:200"
check "offline: the score API is not answered from a cache" [ "$(r sw_offline_api)" = failed ]
check "next visit: the title is reached" [ "$(r sw_update_title)" = 1 ]
check "next visit: the page is the new build, its changed script too" [ "$(r sw_update_page)" = "$b2|2" ]
update=$(r sw_update_files)
log "next visit files: $update"
check "next visit: every file of the new build, from the network" \
    has_all "$update" "cobalt.js:$b2:net:200" "cobalt.wasm:$b2:net:200" "cobalt.data:$b2:net:200"
check "next visit: no file of the first build" bash -c "! [[ '$update' == *':$b1:'* ]]"
check "the visit after, offline: the title is reached" [ "$(r sw_new_offline_title)" = 1 ]
last=$(r sw_new_offline)
log "the visit after: $last"
check "the visit after, offline: the new build, whole, and only its cache" \
    contains "$last" "\"build\":\"$b2\"" "\"caches\":[\"cobalt-$b2\"]" '"testBuild":2'
newoff=$(r sw_new_offline_files)
check "the visit after, offline: its files from the worker, of the new build" \
    has_all "$newoff" "./::sw:200" "cobalt.js:$b2:sw:200" "cobalt.wasm:$b2:sw:200" "cobalt.data:$b2:sw:200"

check "no page breached its content security policy" [ "$(r csp_violations)" = 0 ]
finish
