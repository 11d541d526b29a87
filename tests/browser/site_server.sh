# Sourced by the browser tests after tests/window/harness.sh: start_site_server checks the
# site and the browser driver are there, starts a cobalt-scores serving the site (its store
# in $WORK, its log in $H_OUT/server.log, stopped with the harness's processes) and sets
# PORT once it listens.
start_site_server() {
    check "the site was built (./build-web.sh)" test -s "$KIVO_WEB_SITE/cobalt.wasm"
    check "playwright-core is installed (npm ci in tests/browser)" \
        test -d "$HERE/node_modules/playwright-core"
    "$KIVO_SERVER" --host 127.0.0.1 --port 0 --db "$WORK/scores.sqlite" --rate 0 \
        --web-root "$KIVO_WEB_SITE" >"$H_OUT/server.log" 2>&1 &
    H_PIDS+=($!)
    PORT=$(wait_server_port "$H_OUT/server.log")
    check "score server listening with the site" [ -n "$PORT" ]
}
