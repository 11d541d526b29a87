#!/usr/bin/env bash
# Stamps the build of the browser site in SITE (./build-web.sh runs it after every build):
# the first 16 hex digits of the SHA-256 of the hex SHA-256 of each file the service worker
# keeps (its FILES list, "./" being index.html, whose own stamp is left empty for the hash),
# written into index.html's cobalt-build meta and sw.js's BUILD. The worker checks the same
# hash over what it fetched, so a file set of two builds is never kept.
#   tools/web-version.sh SITE
set -euo pipefail
site=${1:?usage: web-version.sh SITE}
stamp='s/name="cobalt-build" content="[^"]*"/name="cobalt-build" content="'
mapfile -t files < <(sed -n 's/^const FILES = \[\(.*\)\];.*/\1/p' "$site/sw.js" | grep -o '"[^"]*"' | tr -d '"')
if [ ${#files[@]} -eq 0 ]; then
    echo "web-version: no file list in $site/sw.js" >&2
    exit 1
fi
sums=""
for f in "${files[@]}"; do
    if [ "$f" = "./" ]; then
        sum=$(sed "${stamp}\"/" "$site/index.html" | sha256sum)
    else
        sum=$(sha256sum <"$site/$f")
    fi
    sums+=${sum:0:64}
done
build=$(printf '%s' "$sums" | sha256sum | cut -c1-16)
sed -i "${stamp}${build}\"/" "$site/index.html"
sed -i "s/^const BUILD = \"[^\"]*\";/const BUILD = \"${build}\";/" "$site/sw.js"
grep -q "content=\"${build}\"" "$site/index.html" && grep -q "^const BUILD = \"${build}\";" "$site/sw.js" || {
    echo "web-version: could not stamp $site" >&2
    exit 1
}
echo "web-version: build $build"
