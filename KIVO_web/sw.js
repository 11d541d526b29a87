// The game page's service worker (scope /play/): keeps one build's files so that a later
// visit starts without the network.
// - Install fetches the whole file set of this build past the HTTP cache into a cache of
//   its own and checks it against the build's hash (a set fetched while the server was
//   being updated is refused and fetched again on a later visit).
// - Activate deletes every other build's cache. There is no skipWaiting: a worker takes
//   over once no page of the build before is open, and never serves an open page a file
//   of another build.
// - The page itself comes from the network while there is one (a new build is taken on the
//   next visit) and from the cache without. The page names its build on every file it
//   loads ("?v="): this build's files come from the cache, another build's from the
//   network, whole.
// - Nothing outside the game's folder (the score API) is ever kept: it goes to the network.
"use strict";
const BUILD = ""; // Stamped by tools/web-version.sh: the hash of the files below
const CACHE_PREFIX = "cobalt-";
const CACHE = CACHE_PREFIX + BUILD;
// The file set, in the order the build hashes it; "./" is index.html.
const FILES = ["./", "cobalt.js", "cobalt.wasm", "cobalt.data", "manifest.webmanifest", "icon-192.png", "icon-512.png", "icon-maskable-192.png", "icon-maskable-512.png"];
const PAGE_WAIT_MS = 4000; // The network's time to answer for the page before the cache does
const STAMP = /name="cobalt-build" content="[^"]*"/; // The page's build, left out of its hash
const BUILD_HEX = 16; // Hex digits of the hash that name a build

const scope = new URL(self.registration.scope);
const pageUrl = scope.href;

function hex(buffer) {
    return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
}

// The build hash of a fetched file set (replies in FILES order): SHA-256 of the hex
// SHA-256 of each file, the page's own build stamp emptied, as tools/web-version.sh does.
async function hashOf(replies) {
    let sums = "";
    for (let i = 0; i < replies.length; i++) {
        let bytes = await replies[i].clone().arrayBuffer();
        if (FILES[i] === "./") {
            const text = new TextDecoder().decode(bytes);
            bytes = new TextEncoder().encode(text.replace(STAMP, 'name="cobalt-build" content=""'));
        }
        sums += hex(await crypto.subtle.digest("SHA-256", bytes));
    }
    const all = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(sums));
    return hex(all).slice(0, BUILD_HEX);
}

async function install() {
    const replies = await Promise.all(FILES.map(async (f) => {
        const reply = await fetch(new Request(new URL(f, scope).href, { cache: "reload" }));
        if (!reply.ok) throw new Error(f + ": status " + reply.status);
        return reply;
    }));
    const got = await hashOf(replies);
    if (got !== BUILD) throw new Error("the server's files are build " + got + ", not " + BUILD);
    const cache = await caches.open(CACHE);
    await Promise.all(FILES.map((f, i) => cache.put(new URL(f, scope).href, replies[i])));
}

self.addEventListener("install", (e) => e.waitUntil(install()));

self.addEventListener("activate", (e) => e.waitUntil(caches.keys().then((names) =>
    Promise.all(names.filter((n) => n.startsWith(CACHE_PREFIX) && n !== CACHE)
                     .map((n) => caches.delete(n))))));

function kept(href) { return caches.open(CACHE).then((c) => c.match(href)); }

// The page: the network's, or this build's when the network fails or keeps it waiting.
async function page(request) {
    const network = fetch(request);
    const late = new Promise((done) => setTimeout(done, PAGE_WAIT_MS));
    try {
        const reply = await Promise.race([network, late.then(() => null)]);
        if (reply) return reply;
    } catch (err) {
        // No network: this build's page below.
    }
    const copy = await kept(pageUrl);
    return copy || network;
}

self.addEventListener("fetch", (e) => {
    const url = new URL(e.request.url);
    if (e.request.method !== "GET" || url.origin !== scope.origin) return;
    if (!url.pathname.startsWith(scope.pathname)) return; // The score API: network only
    const file = url.pathname.slice(scope.pathname.length);
    if (e.request.mode === "navigate") {
        if (file === "" || file === "index.html") e.respondWith(page(e.request));
        return;
    }
    const build = url.searchParams.get("v");
    if (build !== null && build !== BUILD) return; // Another build's page: the network
    e.respondWith(kept(url.origin + url.pathname).then((copy) => copy || fetch(e.request)));
});
