#!/usr/bin/env bash
# Checks that tools/debian-packages.txt covers what the build and the tests really use, so
# a fresh machine that installs only that list can build and test:
#  - every header the compiler included (read from the dependency files *.d of the build
#    trees given, default build/), outside our own source and build trees;
#  - every external command the project's shell scripts run, and the commands the C++
#    tests hand to system()/popen().
# Each must belong to a package of the list, to one of their installed dependencies
# (apt-cache depends --recurse --installed) or to an Essential package (on every Debian).
#
#   tools/check-packages.sh [--list FILE] [BUILD_DIR...]
#
# Exit 0 when everything is covered; 1 after naming each file and what it lacks.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
LIST="$ROOT/tools/debian-packages.txt"
if [ "${1:-}" = "--list" ]; then
    LIST=$2
    shift 2
fi
BUILDS=("$@")
[ ${#BUILDS[@]} -gt 0 ] || BUILDS=("$ROOT/build")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# --- The packages allowed: the list, their installed dependencies, the Essential ones.
sed -e 's/#.*//' -e 's/[[:space:]]//g' "$LIST" | grep -v '^$' | sort -u >"$WORK/listed"
missing_listed=$(while read -r p; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
done <"$WORK/listed")
if [ -n "$missing_listed" ]; then
    echo "check-packages: listed but not installed (run ./setup.sh): $missing_listed"
    exit 1
fi
# shellcheck disable=SC2046
apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances $(cat "$WORK/listed") 2>/dev/null |
    grep -v '^ ' | tr -d '<>' | sed 's/:.*//' >"$WORK/allowed"
# Essential and required packages are on every Debian system.
dpkg-query -W -f='${Package}\t${Essential}\t${Priority}\n' |
    awk -F'\t' '$2 == "yes" || $3 == "required" { print $1 }' >>"$WORK/allowed"
cat "$WORK/listed" >>"$WORK/allowed"
sort -u -o "$WORK/allowed" "$WORK/allowed"

# A path is covered when any package owning it (or its resolved target) is allowed.
# Input file lines: "PATH<TAB>WHO USES IT"; prints the uncovered ones with their owners.
# dpkg registers some files under /bin where usrmerge put them in /usr/bin: both are tried.
uncovered() {
    local in="$WORK/$1" alts="$WORK/alts.$1" own="$WORK/owners.$1"
    cut -f1 "$in" | sort -u | while read -r p; do
        local real
        real=$(readlink -f "$p" 2>/dev/null || echo "$p")
        for a in "$p" "$real"; do
            printf '%s\t%s\n' "$a" "$p"
            case "$a" in /usr/bin/* | /usr/sbin/* | /usr/lib/*) printf '%s\t%s\n' "${a#/usr}" "$p" ;; esac
        done
    done | sort -u >"$alts"
    # One dpkg -S for all paths: "pkg1, pkg2: /path" per owned path.
    cut -f1 "$alts" | xargs -r dpkg -S 2>/dev/null | grep ': /' | awk -F': ' '{
        n = split($1, pkgs, ", ")
        for (i = 1; i <= n; i++) { sub(/:.*/, "", pkgs[i]); print $2 "\t" pkgs[i] }
    }' >"$own" || true
    awk -F'\t' 'FILENAME == ARGV[1] { ok[$1] = 1; next }
                FILENAME == ARGV[2] { pkgs[$1] = pkgs[$1] " " $2; if ($2 in ok) goodalt[$1] = 1; next }
                FILENAME == ARGV[3] { if ($1 in pkgs) by[$2] = by[$2] pkgs[$1]; if ($1 in goodalt) good[$2] = 1; next }
                !($1 in good) { print $2 ": " $1 " (provided by:" (($1 in by) ? by[$1] : " no package") ")" }' \
        "$WORK/allowed" "$own" "$alts" "$in" | sort -u
}

# --- Headers from the compiler's dependency files.
: >"$WORK/headers"
for b in "${BUILDS[@]}"; do
    [ -d "$b" ] || continue
    find "$b" -name '*.d' -type f | while read -r d; do
        tr ' \\' '\n\n' <"$d" | grep '^/' | grep -v -e "^$ROOT/" -e "^$b/" |
            awk -v d="${d#"$b"/}" '{ print $0 "\t" d }'
    done >>"$WORK/headers"
done
# One user per header is enough to name.
sort -t$'\t' -k1,1 -u -o "$WORK/headers" "$WORK/headers"
if [ ! -s "$WORK/headers" ]; then
    echo "check-packages: no dependency files found in ${BUILDS[*]} (build first)"
    exit 1
fi

# --- Commands the scripts run: the first word of every simple command.
mapfile -t SCRIPTS < <(cd "$ROOT" && git ls-files '*.sh' 2>/dev/null || find . -name '*.sh')
# Shell functions the scripts define are not commands.
(cd "$ROOT" && sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*()[[:space:]]*{.*/\1/p' \
    "${SCRIPTS[@]}") | sort -u >"$WORK/functions"
compgen -b -k | sort -u >"$WORK/builtins"
for s in "${SCRIPTS[@]}"; do
    # Comments and quoted text out; then split at every place a new command may begin.
    # The text of "sh -c '...'" is a script of its own: it goes on its own line first.
    # Twice: the script of "-c ..." kept by the first pass is itself stripped by the second.
    # Lines continued with a backslash are joined first.
    sed -e ':a' -e '/\\$/N' -e 's/\\\n/ /' -e 'ta' "$ROOT/$s" |
        awk -f "$ROOT/tools/strip-quoted.awk" | awk -f "$ROOT/tools/strip-quoted.awk" |
        # Out: (( arithmetic )), array literals, case patterns "a | b)", the description
        # of a harness "check".
        sed -e 's/((\([^()]\|([^()]*)\)*))/ /g' -e 's/=([^)]*)/= /g' \
            -e 's/^[[:space:]]*[A-Za-z0-9_.*@-]\+\([[:space:]]*|[[:space:]]*[A-Za-z0-9_.*@-]\+\)*)//' \
            -e 's/^\([[:space:]]*\)check[[:space:]]\+@/\1/' |
        sed -e 's/\$(/\n/g' -e 's/[|;&`(){}]/\n/g' |
        sed -e 's/^[[:space:]]*//' \
            -e 's/^\(then\|do\|else\|elif\|if\|while\|until\|!\|exec\|command\|sudo\|\$SUDO\|time\|nice\|env\|check\|xargs -r\|xargs\)[[:space:]]\+//' \
            -e 's/^\([A-Za-z_][A-Za-z0-9_]*=[^[:space:]]*[[:space:]]\+\)*//' \
            -e 's/^timeout[[:space:]]\+\(-[a-z]*[[:space:]]\+\)*[0-9.]\+[smh]\?[[:space:]]\+//' |
        awk '{ print $1 }' | grep -E '^([A-Za-z][A-Za-z0-9._+-]*|/[A-Za-z0-9._/+-]+)$' |
        grep -v -x -F -f "$WORK/functions" | grep -v -x -F -f "$WORK/builtins" |
        awk -v s="$s" '{ print $0 "\t" s }' || true
done | sort -u >"$WORK/words"
# C++ tests that run commands: the first word of string literals in such files.
(cd "$ROOT" && grep -l -E 'system\(|popen\(' -r tests bench tools fuzz --include='*.cpp' \
    --include='*.h' --include='*.c' 2>/dev/null || true) | while read -r f; do
    # A file that builds its command from a path names no command word: nothing to add.
    { grep -o -E '"[a-z][a-z0-9._+-]* ' "$ROOT/$f" || true; } | tr -d '" ' |
        awk -v f="$f" '{ print $0 "\t" f }'
done | sort -u >"$WORK/cwords"

# Commands are looked up without /usr/local: what is there was put by hand, not by a package.
SYSPATH=$(echo "$PATH" | tr ':' '\n' | grep -v '^/usr/local' | paste -sd:)
: >"$WORK/commands"
status=0
while IFS=$'\t' read -r w who; do
    if [[ "$w" == /* ]]; then
        [ -e "$w" ] && printf '%s\t%s\n' "$w" "$who" >>"$WORK/commands" && continue
        echo "$who: $w (not installed)"
        status=1
    elif p=$(PATH=$SYSPATH type -P "$w"); then
        printf '%s\t%s\n' "$p" "$who" >>"$WORK/commands"
    else
        echo "$who: command '$w' (not installed)"
        status=1
    fi
done <"$WORK/words"
while IFS=$'\t' read -r w who; do
    # Plain words of the C++ sources that are no command are skipped.
    p=$(PATH=$SYSPATH type -P "$w") && printf '%s\t%s\n' "$p" "$who" >>"$WORK/commands"
done <"$WORK/cwords"

bad_headers=$(uncovered headers)
bad_commands=$(uncovered commands)
[ -n "$bad_headers" ] && { echo "$bad_headers"; status=1; }
[ -n "$bad_commands" ] && { echo "$bad_commands"; status=1; }
nh=$(wc -l <"$WORK/headers")
nc=$(cut -f1 "$WORK/commands" | sort -u | wc -l)
if [ $status -eq 0 ]; then
    echo "check-packages: $nh headers and $nc commands covered by $(basename "$LIST")"
else
    echo "check-packages: FAILED: add the packages named above to $LIST"
fi
exit $status
