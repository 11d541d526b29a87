# Sourced by the tests and benchmarks that start a cobalt-scores on --port 0.
# wait_server_port LOG : prints the port the server listens on once its log says so
# (nothing after 10 s, or at once should the log name none).
wait_server_port() {
    local port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/.*listening on 127.0.0.1 port \([0-9]*\).*/\1/p' "$1")
        [ -n "$port" ] && break
        sleep 0.1
    done
    echo "$port"
}
