// The page when the game cannot run as it should, each case in a fresh headless Chromium:
// WebGL switched off, a file of the game that does not arrive, and no IndexedDB. Prints
// "RESULT case fault|title|canvas-shown" lines for test_browser.sh.
//   node faults.js URL
"use strict";
const { chromium } = require("playwright-core");

const url = process.argv[2];
const ARGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--enable-unsafe-swiftshader", "--autoplay-policy=no-user-gesture-required"];
const SETTLE_MS = 20000; // Longest wait for the page to say something (or the title)
// Requests for one of the game's files, whatever build the page names in the query.
const file = (name) => (u) => u.pathname.endsWith("/" + name);

// untilTitle: the case's game should still reach its title (the fault is a warning).
async function runCase(name, extraArgs, prepare, untilTitle = false) {
    const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true,
                                            args: ARGS.concat(extraArgs) });
    try {
        const page = await browser.newPage();
        await prepare(page);
        await page.goto(url);
        // Done when the page shows a fault, or the game reaches its title.
        await page.waitForFunction((untilTitle) => {
            const title = window.Module && Module.kivo && Module.kivo.loadTo === 0;
            return untilTitle ? title : title || document.body.getAttribute("data-fault");
        }, untilTitle, { timeout: SETTLE_MS }).catch(() => {});
        const r = await page.evaluate(() => [
            document.body.getAttribute("data-fault") || "none",
            document.getElementById("fault").style.display === "block" ?
                document.getElementById("fault-title").textContent : "",
            window.Module && Module.kivo && Module.kivo.loadTo === 0 ? "title" : "no-title",
        ]);
        console.log(`RESULT ${name} ${r[0]}|${r[1]}|${r[2]}`);
    } finally {
        await browser.close();
    }
}

(async () => {
    await runCase("no_webgl", ["--disable-webgl", "--disable-3d-apis"], async () => {});
    await runCase("no_wasm_file", [], (page) => page.route(file("cobalt.wasm"), (r) => r.abort()));
    await runCase("no_data_file", [], (page) => page.route(file("cobalt.data"), (r) => r.abort()));
    await runCase("no_indexeddb", [], (page) => page.addInitScript(() => {
        Object.defineProperty(window, "indexedDB", { value: undefined, configurable: true });
    }), true);
})().catch((e) => {
    console.log("ERROR " + e.message);
    process.exit(1);
});
