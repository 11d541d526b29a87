# Used by check-packages.sh: prints the parts of a shell script where commands can stand.
# Dropped: comments, here-document bodies, quoted text, ${...} and $((...)). Kept, each on
# lines of its own: command substitutions $(...) (also inside double quotes) and the
# quoted script of "-c '...'" / "-c "..."". A small lexer with a stack of contexts:
#   N normal text   S single quotes   D double quotes   A arithmetic   P ${...}
# An uppercase second letter C marks the quoted text of sh -c, which is kept. Other quoted
# text becomes "@", which is no command name but still takes a command's place.
function push(ctx) { stack[++sp] = ctx }
function pop() { sp-- }
function top() { return stack[sp] }
BEGIN { sp = 0; push("N") }
heredoc != "" {
    if ($0 ~ "^[[:space:]]*" heredoc "$") heredoc = ""
    next
}
{
    line = $0
    out = ""
    n = length(line)
    for (i = 1; i <= n; i++) {
        c = substr(line, i, 1)
        nx = substr(line, i + 1, 1)
        t = top()
        if (t == "S" || t == "SC") {
            if (c == "'") { pop(); out = out (t == "SC" ? "\n" : " @ ") }
            else if (t == "SC") out = out c
            continue
        }
        if (t == "A" || t == "P") {
            if (t == "A" && c == "(") depth[sp]++
            if (t == "A" && c == ")" && --depth[sp] < 0) { pop(); i++; out = out " " }
            if (t == "P" && c == "}") { pop(); out = out " " }
            continue
        }
        if (c == "\\") { if (t != "D") out = out c nx; i++; continue }
        if (c == "$" && nx == "{") { push("P"); i++; continue }
        if (c == "$" && substr(line, i, 3) == "$((") { push("A"); depth[sp] = 0; i += 2; continue }
        if (c == "$" && nx == "(") { push("C"); depth[sp] = 0; i++; out = out "\n"; continue }
        if (t == "D" || t == "DC") {
            if (c == "\"") { pop(); out = out (t == "DC" ? "\n" : " @ ") }
            else if (t == "DC") out = out c
            continue
        }
        # Normal text, or inside $(...).
        if (c == "#" && (i == 1 || substr(line, i - 1, 1) ~ /[[:space:];]/)) break
        if (c == "'" || c == "\"") {
            kept = out ~ /(^|[^A-Za-z0-9_-])(ba)?sh -c $/
            push((c == "'" ? "S" : "D") (kept ? "C" : ""))
            if (kept) out = out "\n"
            continue
        }
        if (t == "C" && c == "(") depth[sp]++
        if (t == "C" && c == ")" && --depth[sp] < 0) { pop(); out = out "\n"; continue }
        if (c == "<" && substr(line, i, 2) == "<<" && substr(line, i, 3) != "<<<") {
            rest = substr(line, i + 2)
            if (match(rest, /^-?[[:space:]]*\\?['"]?[A-Za-z_]+/)) {
                heredoc = substr(rest, RSTART, RLENGTH)
                sub(/^-?[[:space:]]*\\?['"]?/, "", heredoc)
            }
        }
        out = out c
    }
    print out
}
