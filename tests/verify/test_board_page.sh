#!/usr/bin/env bash
# The board page in a real browser: a cobalt-scores started here issues runs to two
# players (one with a hostile name), verifies the bots' recordings in its workers, and
# headless Chromium renders "/". The rendered DOM must hold the rows in score order, the
# hostile name as text (no element made of it), and a link to each replay; a phone-sized
# screenshot is kept.
set -u
SERVER=$1 MAKE_RUN=$2
OUT="${KIVO_OUT:-/tmp/kivo_window_out}/board_page"
rm -rf "$OUT" && mkdir -p "$OUT"
fail() { echo "FAIL: $*"; cat "$OUT/server.log" 2>/dev/null | tail -20; exit 1; }
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$SERVER" --host 127.0.0.1 --port "$PORT" --db "$OUT/scores.sqlite" --rate 0 >"$OUT/server.log" 2>&1 &
SPID=$!
trap 'kill $SPID 2>/dev/null; wait $SPID 2>/dev/null' EXIT
for _ in $(seq 50); do grep -q listening "$OUT/server.log" && break; sleep 0.1; done
URL="http://127.0.0.1:$PORT"
HOSTILE='<img src=x onerror=alert(1)>'

# run NAME ID0 ID1 ID2 UPDATES BOT: issues, records with the issued seed, waits for the
# played time to pass on the server's clock, uploads; prints "ID SCORE".
run() {
  local player body id seed out
  player=$("$MAKE_RUN" player "$2" "$3" "$4" | tail -1)
  body=$(python3 -c 'import json,sys; print(json.dumps({"player":sys.argv[1],"name":sys.argv[2],"difficulty":2,"game":571,"game_version":1,"sim_version":1}))' "$player" "$1")
  local start=$(date +%s%N)
  out=$(curl -s -X POST -H 'Content-Type: application/json' --data "$body" "$URL/api/v1/runs")
  id=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["run"])' "$out") || fail "no run: $out"
  seed=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["seed"])' "$out")
  read -r played score < <("$MAKE_RUN" "$seed" 2 "$5" "$6" "$2" "$3" "$4" "$OUT/$id.replay" | tail -1)
  local left=$(( played - ($(date +%s%N) - start) / 1000000 ))
  [ "$left" -gt 0 ] && sleep "$(awk -v ms="$left" 'BEGIN{print ms/1000}')"
  curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/octet-stream' \
    --data-binary @"$OUT/$id.replay" "$URL/api/v1/runs/$id/replay" | grep -q 202 || fail "upload of $id"
  echo "$id $score"
}
run "Ann" 111 222 333 400 3 >"$OUT/a" &
PA=$!
sleep 0.5 # Ann's run is issued first: on equal scores it ranks first
run "$HOSTILE" 444 555 666 500 9 >"$OUT/b" &
PB=$!
wait $PA $PB
read -r IDA SCOREA <"$OUT/a"; read -r IDB SCOREB <"$OUT/b"
for id in $IDA $IDB; do
  for _ in $(seq 100); do
    curl -s "$URL/api/v1/runs/$id" | grep -q '"verified"' && break; sleep 0.2
  done
  curl -s "$URL/api/v1/runs/$id" | grep -q '"verified"' || fail "run $id: $(curl -s "$URL/api/v1/runs/$id")"
done

CHROME=(chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run
        --disable-background-networking --disable-component-update --disable-sync
        --user-data-dir="$OUT/profile")
timeout 60 "${CHROME[@]}" --dump-dom "$URL/" >"$OUT/dom.html" 2>"$OUT/chromium.log" || fail "chromium"
timeout 60 "${CHROME[@]}" --window-size=412,915 --screenshot="$OUT/board_page.png" "$URL/" \
  >>"$OUT/chromium.log" 2>&1 || fail "screenshot"
python3 - "$OUT/dom.html" "$IDA" "$SCOREA" "$IDB" "$SCOREB" "$HOSTILE" <<'PY' || fail "DOM"
import sys, html.parser
path, ida, sa, idb, sb, hostile = sys.argv[1:]
class Rows(html.parser.HTMLParser):
    def __init__(s):
        super().__init__(); s.board=None; s.rows=[]; s.cell=None; s.cells=[]; s.imgs=0; s.links=[]
    def handle_starttag(s, tag, a):
        a = dict(a)
        if tag == 'div' and a.get('id','').startswith('verified-'): s.board = a['id']
        if tag == 'div' and a.get('id','').startswith('exchange-'): s.board = None
        if tag == 'img': s.imgs += 1
        if tag == 'tr': s.cells = []
        if tag == 'td': s.cell = ''
        if tag == 'a' and s.board: s.links.append(a.get('href'))
    def handle_data(s, d):
        if s.cell is not None: s.cell += d
    def handle_endtag(s, tag):
        if tag == 'td': s.cells.append(s.cell); s.cell = None
        if tag == 'tr' and s.board == 'verified-Normal' and s.cells: s.rows.append(s.cells)
p = Rows(); p.feed(open(path).read())
want = sorted([('Ann', int(sa), ida), (hostile, int(sb), idb)], key=lambda r: -r[1])
got = [(c[1], int(c[2])) for c in p.rows]
assert got == [(w[0], w[1]) for w in want], (got, want)
assert p.imgs == 0, 'an element was made of a name'
assert p.links == ['/api/v1/runs/%s/replay' % w[2] for w in want], p.links
print('rows', got)
PY
curl -s -o "$OUT/dl.replay" "$URL/api/v1/runs/$IDA/replay"
echo "PASS: board page rows $SCOREA/$SCOREB in order, hostile name escaped; $OUT/board_page.png"
