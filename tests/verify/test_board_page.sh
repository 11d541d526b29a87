#!/usr/bin/env bash
# The board page in a real browser: a cobalt-scores started here issues runs to two
# players (one with a hostile name), verifies the bots' recordings in its workers, and
# headless Chromium renders "/". The rendered DOM must hold the rows in score order, the
# hostile name as text (no element made of it), and links to watch and to download each
# replay; a phone-sized screenshot is kept. The page comes with its headers (a policy,
# nosniff, an ETag and a 304 on revalidation) and renders, its style applied, with no
# breach of its policy.
set -u
SERVER=$1 MAKE_RUN=$2
OUT="${KIVO_OUT:-/tmp/kivo_window_out}/board_page"
rm -rf "$OUT" && mkdir -p "$OUT"
fail() { echo "FAIL: $*"; cat "$OUT/server.log" 2>/dev/null | tail -20; exit 1; }
"$SERVER" --host 127.0.0.1 --port 0 --db "$OUT/scores.sqlite" --rate 0 >"$OUT/server.log" 2>&1 &
SPID=$!
trap 'kill $SPID 2>/dev/null; wait $SPID 2>/dev/null' EXIT
# shellcheck source=tools/server_port.sh
source "$(dirname "$0")/../../tools/server_port.sh"
PORT=$(wait_server_port "$OUT/server.log")
[ -n "$PORT" ] || fail "server did not start"
json() { node -e 'const v = JSON.parse(process.argv[1])[process.argv[2]]; if (v === undefined) process.exit(1); console.log(v)' "$1" "$2"; }
URL="http://127.0.0.1:$PORT"
HOSTILE='<img src=x onerror=alert(1)>'

# run NAME UPDATES BOT: registers a player, issues a run with its key, records with the
# issued seed and the player's ID words, sends its stamps as the played time passes on the
# server's clock, uploads with the key; prints "ID SCORE".
run() {
  local reg player key words body id seed out
  reg=$(curl -s -X POST -H 'Content-Type: application/json' --data '{}' "$URL/api/v1/players")
  player=$(json "$reg" player) || fail "no player: $reg"
  key=$(json "$reg" key) || fail "no key"
  read -r -a words < <("$MAKE_RUN" words "$player" | tail -1)
  body=$(node -e 'console.log(JSON.stringify({player: process.argv[1], name: process.argv[2], difficulty: 2, game: 571, game_version: 1, sim_version: 1}))' "$player" "$1")
  local start=$(date +%s%N)
  out=$(curl -s -X POST -H 'Content-Type: application/json' -H "Authorization: Bearer $key" \
    --data "$body" "$URL/api/v1/runs")
  id=$(json "$out" run) || fail "no run: $out"
  seed=$(json "$out" seed)
  read -r played score < <("$MAKE_RUN" "$seed" 2 "$2" "$3" "${words[@]}" "$OUT/$id.replay" | tail -1)
  # Each stamp once its update's play time has passed on the server's clock.
  local update stamp left
  while read -r update stamp; do
    left=$(( update * 1000 / 60 - ($(date +%s%N) - start) / 1000000 ))
    [ "$left" -gt 0 ] && sleep "$(awk -v ms="$left" 'BEGIN{print ms/1000}')"
    curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
      -H "Authorization: Bearer $key" --data "$stamp" "$URL/api/v1/runs/$id/stamps" |
      grep -q 201 || fail "stamp $update of $id"
  done <"$OUT/$id.replay.stamps"
  curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/octet-stream' \
    -H "Authorization: Bearer $key" --data-binary @"$OUT/$id.replay" \
    "$URL/api/v1/runs/$id/replay" | grep -q 202 || fail "upload of $id"
  echo "$id $score"
}
run "Ann" 400 3 >"$OUT/a" &
PA=$!
sleep 0.5 # Ann's run is issued first: on equal scores it ranks first
run "$HOSTILE" 500 9 >"$OUT/b" &
PB=$!
wait $PA $PB
read -r IDA SCOREA <"$OUT/a"; read -r IDB SCOREB <"$OUT/b"
for id in $IDA $IDB; do
  for _ in $(seq 100); do
    curl -s "$URL/api/v1/runs/$id" | grep -q '"verified"' && break; sleep 0.2
  done
  curl -s "$URL/api/v1/runs/$id" | grep -q '"verified"' || fail "run $id: $(curl -s "$URL/api/v1/runs/$id")"
done

# The page's headers: a policy that allows no script, nosniff, a validator, and a 304
# when the browser revalidates an unchanged page.
HEAD=$(curl -s -D - -o /dev/null "$URL/" | tr -d '\r')
grep -q "^Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline';" <<<"$HEAD" ||
  fail "no policy: $HEAD"
grep -qi '^X-Content-Type-Options: nosniff$' <<<"$HEAD" || fail "no nosniff: $HEAD"
ETAG=$(sed -n 's/^ETag: //Ip' <<<"$HEAD")
[ -n "$ETAG" ] || fail "no ETag: $HEAD"
[ "$(curl -s -o /dev/null -w '%{http_code}' -H "If-None-Match: $ETAG" "$URL/")" = 304 ] ||
  fail "an unchanged page is not answered 304"

# Chromium logs the page's console (where a breach of the policy is reported) to stderr.
CHROME=(chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run
        --disable-background-networking --disable-component-update --disable-sync
        --enable-logging=stderr --v=0 --user-data-dir="$OUT/profile")
timeout 60 "${CHROME[@]}" --dump-dom "$URL/" >"$OUT/dom.html" 2>"$OUT/chromium.log" || fail "chromium"
timeout 60 "${CHROME[@]}" --window-size=412,915 --screenshot="$OUT/board_page.png" "$URL/" \
  >>"$OUT/chromium.log" 2>&1 || fail "screenshot"
node - "$OUT/dom.html" "$IDA" "$SCOREA" "$IDB" "$SCOREB" "$HOSTILE" <<'JS' || fail "DOM"
const [path, ida, sa, idb, sb, hostile] = process.argv.slice(2);
const dom = require('fs').readFileSync(path, 'utf8');
const text = t => t.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
const normal = dom.split('id="verified-Normal"')[1].split('</div>')[0];
const rows = [...normal.matchAll(/<td class="name">([^<]*)<\/td><td class="score">(\d+)<\/td><td><a href="([^"]*)">watch<\/a> <a href="([^"]*)" download[^>]*>/g)]
    .map(m => [text(m[1]), Number(m[2]), m[3], m[4]]);
// Equal scores keep the order of issue: Ann's run was issued first.
const want = [['Ann', Number(sa), ida], [hostile, Number(sb), idb]].sort((x, y) => y[1] - x[1])
    .map(r => [r[0], r[1], `/play/?watch=${r[2]}`, `/api/v1/runs/${r[2]}/replay`]);
if (JSON.stringify(rows) !== JSON.stringify(want)) { console.log('rows', rows, 'want', want); process.exit(1); }
if (/<img/i.test(dom)) { console.log('an element was made of a name'); process.exit(1); }
console.log('rows', JSON.stringify(rows));
JS
! grep -q "Content Security Policy" "$OUT/chromium.log" ||
  fail "the page breaches its policy: $(grep "Content Security Policy" "$OUT/chromium.log")"
# The inline style applies under the policy: the page's own background colour (#0b1230).
BG=$(convert "$OUT/board_page.png" -format '%[pixel:p{2,2}]' info: 2>/dev/null)
[ "$BG" = "srgb(11,18,48)" ] || fail "the page's style did not apply (corner pixel $BG)"
curl -s -o "$OUT/dl.replay" "$URL/api/v1/runs/$IDA/replay"
echo "PASS: board page rows $SCOREA/$SCOREB in order, hostile name escaped; $OUT/board_page.png"
