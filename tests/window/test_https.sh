#!/usr/bin/env bash
# The score server behind nginx with TLS, as the README sets it up, with a throwaway CA:
# a real cobalt-scores on loopback, nginx in front of it on two loopback ports, one with a
# certificate for 127.0.0.1 and one with a certificate for another host name, both signed by
# the private CA. The desktop layer's requests (https_probe, beside send_close: a background
# GET and the blocking score exchange) and the real game (the chooser's verified board)
# reach the server over https when COBALT_CA_FILE names the CA, and are refused without it
# (the certificate is not trusted) and with the other host name's certificate.
source "$(dirname "$0")/harness.sh"

BIN="$(dirname "$KIVO_SEND_CLOSE")"
SERVER="$BIN/../server/cobalt-scores"
PROBE="$BIN/https_probe"
WORK=$(mktemp -d /tmp/kivo_https.XXXXXX)
NGINX_PID=""
trap 'h_cleanup; [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null; rm -rf "$WORK"' EXIT

# --- The private CA and two server certificates it signs.
# A leaf certificate for subjectAltName $2 (and common name $3) into $WORK/$1.{key,pem}.
leaf() {
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$3" \
        -keyout "$WORK/$1.key" -out "$WORK/$1.csr" 2>>"$H_OUT/openssl.log" &&
        printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
            "$2" >"$WORK/$1.ext" &&
        openssl x509 -req -in "$WORK/$1.csr" -CA "$WORK/ca.pem" -CAkey "$WORK/ca.key" \
            -CAcreateserial -days 2 -extfile "$WORK/$1.ext" -out "$WORK/$1.pem" \
            2>>"$H_OUT/openssl.log"
}
check "a private CA" openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -days 2 -subj "/CN=Cobalt Lantern test CA" -keyout "$WORK/ca.key" -out "$WORK/ca.pem"
check "a certificate for 127.0.0.1" leaf good "IP:127.0.0.1" 127.0.0.1
check "a certificate for another host name" leaf other "DNS:other.invalid" other.invalid
check "the certificates verify against the CA" \
    openssl verify -CAfile "$WORK/ca.pem" "$WORK/good.pem" "$WORK/other.pem"

# --- The score server on loopback, trusting nginx's X-Forwarded-For.
"$SERVER" --host 127.0.0.1 --port 0 --trust-proxy 127.0.0.1 --db "$WORK/scores.sqlite" \
    >"$H_OUT/server.log" 2>&1 &
H_PIDS+=($!)
SPORT=$(wait_server_port "$H_OUT/server.log")
check "score server listening" [ -n "$SPORT" ]

# --- nginx in front of it with the README's TLS server block and proxy settings, as one
# process of this user (no master, no daemon), on two free loopback ports.
cat >"$WORK/proxy.conf" <<EOF
proxy_http_version 1.1;
proxy_set_header Connection "";
proxy_set_header Host \$host;
proxy_set_header X-Forwarded-For \$remote_addr;
proxy_connect_timeout 2s;
proxy_read_timeout 10s;
EOF
start_nginx() { # start_nginx PORT OTHER_PORT: 0 when nginx listens on both
    cat >"$WORK/nginx.conf" <<EOF
daemon off;
master_process off;
pid $WORK/nginx.pid;
error_log $WORK/nginx.err;
events { worker_connections 64; }
http {
    access_log $WORK/access.log;
    client_body_temp_path $WORK/tmp;
    proxy_temp_path $WORK/tmp;
    fastcgi_temp_path $WORK/tmp;
    uwsgi_temp_path $WORK/tmp;
    scgi_temp_path $WORK/tmp;
    server {
        listen 127.0.0.1:$1 ssl http2;
        server_name 127.0.0.1;
        ssl_certificate     $WORK/good.pem;
        ssl_certificate_key $WORK/good.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        location / { proxy_pass http://127.0.0.1:$SPORT; include $WORK/proxy.conf; }
    }
    server {
        listen 127.0.0.1:$2 ssl http2;
        server_name other.invalid;
        ssl_certificate     $WORK/other.pem;
        ssl_certificate_key $WORK/other.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        location / { proxy_pass http://127.0.0.1:$SPORT; include $WORK/proxy.conf; }
    }
}
EOF
    nginx -e "$WORK/nginx.err" -p "$WORK" -c "$WORK/nginx.conf" >>"$H_OUT/nginx.log" 2>&1 &
    NGINX_PID=$!
    local i
    for i in $(seq 30); do
        sleep 0.1
        kill -0 "$NGINX_PID" 2>/dev/null || return 1
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && (exec 3<>"/dev/tcp/127.0.0.1/$2") \
            2>/dev/null && return 0
    done
    return 1
}
mkdir -p "$WORK/tmp"
for _ in $(seq 5); do
    PORT=$(((RANDOM % 20000) + 30000))
    OTHER=$((PORT + 1))
    start_nginx "$PORT" "$OTHER" && break
    kill "$NGINX_PID" 2>/dev/null
    wait "$NGINX_PID" 2>/dev/null
    NGINX_PID=""
done
check "nginx listening with TLS" [ -n "$NGINX_PID" ]
cp "$WORK/nginx.err" "$H_OUT/nginx.err" 2>/dev/null

# --- The desktop layer's requests. probe NAME CA SERVER ARGS...: runs the probe with
# COBALT_CA_FILE set to CA ("" for none), its output in $H_OUT/NAME.out.
probe() {
    local name=$1 ca=$2
    shift 2
    if [ -n "$ca" ]; then
        env COBALT_CA_FILE="$ca" timeout 60 "$PROBE" "$@" >"$H_OUT/$name.out" 2>&1
    else
        env -u COBALT_CA_FILE timeout 60 "$PROBE" "$@" >"$H_OUT/$name.out" 2>&1
    fi
}
BOARD=/api/v1/boards/normal?limit=5
HTTPS="https://127.0.0.1:$PORT"

check "plain http straight to the server works" probe plain "" get "http://127.0.0.1:$SPORT" "$BOARD"
check "GET over https with the private CA" probe get_ca "$WORK/ca.pem" get "$HTTPS" "$BOARD"
check "  status 200" grep -q "^state 2 status 200 " "$H_OUT/get_ca.out"
check "  with the board's JSON" bash -c "sed -n 2p '$H_OUT/get_ca.out' | grep -q '^{'"
check "nginx passed it on over TLS" grep -q "GET /api/v1/boards/normal?limit=5 HTTP/1.1\" 200" \
    "$WORK/access.log"
check "GET over https without the CA fails" bash -c "! env -u COBALT_CA_FILE timeout 60 \
    '$PROBE' get '$HTTPS' '$BOARD' >'$H_OUT/get_noca.out' 2>&1"
check "  as an untrusted certificate" grep -q "over https refused: SSL certificate problem" \
    "$H_OUT/get_noca.out"
check "GET over https to another host name's certificate fails" bash -c "! env \
    COBALT_CA_FILE='$WORK/ca.pem' timeout 60 '$PROBE' get 'https://127.0.0.1:$OTHER' '$BOARD' \
    >'$H_OUT/get_other.out' 2>&1"
check "  as a name that does not match" grep -q "over https refused: .*127.0.0.1" \
    "$H_OUT/get_other.out"
check "a CA file that is not there fails too" bash -c "! env COBALT_CA_FILE='$WORK/none.pem' \
    timeout 60 '$PROBE' get '$HTTPS' '$BOARD' >'$H_OUT/get_noca_file.out' 2>&1"

check "score exchange over https with the private CA" probe ex_ca "$WORK/ca.pem" exchange "$HTTPS"
check "  fills the online boards" grep -q "^online 1 connect 1" "$H_OUT/ex_ca.out"
check "score exchange over https without the CA fails" bash -c "! env -u COBALT_CA_FILE \
    timeout 60 '$PROBE' exchange '$HTTPS' >'$H_OUT/ex_noca.out' 2>&1"
check "  with no connection and online off" bash -c "grep -q 'Unable to Connect' \
    '$H_OUT/ex_noca.out' && grep -q '^online 0 connect 0' '$H_OUT/ex_noca.out' && grep -q \
    'SSL certificate problem' '$H_OUT/ex_noca.out'"
check "score exchange to another host name's certificate fails" bash -c "! env \
    COBALT_CA_FILE='$WORK/ca.pem' timeout 60 '$PROBE' exchange 'https://127.0.0.1:$OTHER' \
    >'$H_OUT/ex_other.out' 2>&1"
check "  with no connection" grep -q "^online 0 connect 0" "$H_OUT/ex_other.out"
check "the exchange reached the server through nginx" grep -q "GET /Scores.php" "$WORK/access.log"
cp "$WORK/access.log" "$H_OUT/access.log"

# --- The real game: opening the chooser fetches the verified board in the background.
start_xvfb || exit 1
# game_board NAME CA: runs the game with the https setting and COBALT_CA_FILE=CA ("" for
# none), opens the chooser (the first item of the main menu) and quits.
game_board() {
    if [ -n "$2" ]; then
        start_game env COBALT_SCORE_SERVER="$HTTPS" COBALT_CA_FILE="$2"
    else
        start_game env -u COBALT_CA_FILE COBALT_SCORE_SERVER="$HTTPS"
    fi
    check "$1: window opened" wait_log "Opened Window" 20
    find_window || log "no window found"
    check "$1: assets loaded" wait_log "Load SFX   : 5" 30
    check "$1: server set" has_log "Score server $HTTPS"
    sleep 1.5
    key Return
}
game_board "game with the CA" "$WORK/ca.pem"
check "the game read the verified board over https" wait_log "Verified board normal: 0 entries" 15
key F4
check "quits cleanly" wait_exit 10

game_board "game without the CA" ""
check "the game's request was refused" wait_log "Verified board not read (no connection)" 15
check "  for the certificate" has_log "over https refused: SSL certificate problem"
check "  and read no board" bash -c "! grep -q 'Verified board normal:' '$H_LOG'"
key F4
check "quits cleanly" wait_exit 10
finish
