// Drives the browser build in Debian's headless Chromium (software WebGL, sound allowed
// without a gesture) with real key presses, one profile for the whole run so IndexedDB
// outlives a reload. Prints "RESULT name value" lines and leaves screenshots and the
// browser's replay file in OUT for test_browser.sh, which judges them.
//   node drive.js URL OUT PROFILE
"use strict";
const fs = require("fs");
const path = require("path");
const { chromium } = require("playwright-core");
const { savedFile } = require("./saved_file.js");

const [url, out, profile] = process.argv.slice(2);
const TITLE_LIMIT_MS = 60000;   // Page load to the title
const GAME_OVER_LIMIT_MS = 240000; // Fire held until the game ends on its own
const MODE_MENU = 0, MODE_INGAME = 10;
const REPLAY = "/save/cobalt-lantern/Replays/last.replay";

function result(name, value) { console.log(`RESULT ${name} ${value}`); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const statusLine = (page) => page.evaluate(() => JSON.stringify(document.getElementById("status").textContent));
async function kivo(page) { return page.evaluate(() => (window.Module && Module.kivo) || null); }

async function waitFor(page, test, limitMs, what) {
    const t0 = Date.now();
    for (;;) {
        const k = await kivo(page);
        if (k && test(k)) return Date.now() - t0;
        if (Date.now() - t0 > limitMs) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(k)}`);
        await sleep(50);
    }
}

// The game spreads a save over several updates: waits until a write-back to IndexedDB
// (web_files.js) has finished since `since` (Module.kivoSaved then) and none followed
// for a second.
async function waitSaved(page, since) {
    const quiet = () => page.evaluate(() => [Module.kivoSaved, Module.kivoSaving()]);
    await page.waitForFunction((n) => Module.kivoSaved > n && !Module.kivoSaving(), since,
                               { timeout: 20000 });
    for (;;) {
        const [before] = await quiet();
        await sleep(1000);
        const [after, busy] = await quiet();
        if (after === before && !busy) return;
    }
}
const savedCount = (page) => page.evaluate(() => Module.kivoSaved);

async function tap(page, key, pause = 250) {
    await page.keyboard.press(key);
    await sleep(pause);
}

async function shot(page, name) {
    const file = path.join(out, name + ".png");
    await page.locator("canvas").screenshot({ path: file });
    return file;
}


async function toTitle(page, label) {
    const t0 = Date.now();
    await page.goto(url);
    await waitFor(page, (k) => k.loadTo === 0 && k.mode === MODE_MENU && k.renders > 0, TITLE_LIMIT_MS,
                  "the title");
    result(`${label}_title_ms`, Date.now() - t0);
    await sleep(1500); // The title settles (logo zoom, music start) as the desktop test waits
}

// The board page's "watch" link of the Normal board's first run opens the browser game in a
// page of its own, which downloads that recording and plays it, fire held (x4), to its end.
async function watchFromBoard(context, origin, log) {
    const page = await context.newPage();
    page.on("console", (m) => log.write("watch: " + m.text() + "\n"));
    try {
        // Read outside the page: the board page's policy lets it fetch nothing.
        const board = await context.request.get(origin + "/api/v1/boards/normal?limit=1");
        const entry = (await board.json()).entries[0];
        await page.goto(origin + "/");
        result("board_score", entry.score);
        const link = page.locator(`a[href="/play/?watch=${entry.run}"]`);
        result("watch_links", await link.count());
        await link.click();
        await waitFor(page, (k) => k.watching === 1 || k.watch === "failed", 90000, "the replay");
        result("watch_state", (await kivo(page)).watch);
        await sleep(1500);
        await shot(page, "watching");
        await page.keyboard.down("z");
        await sleep(4000);
        await shot(page, "watching_fast");
        await waitFor(page, (k) => k.watchedScore >= 0 || k.watching !== 1, 240000, "its end");
        await page.keyboard.up("z");
        result("watched_score", (await kivo(page)).watchedScore);
        // A run that is not there: the page says so, and the game stays on its title.
        await page.goto(origin + "/play/?watch=" + "0".repeat(entry.run.length));
        await waitFor(page, (k) => k.watch === "failed", 60000, "the failed download");
        result("missing_run_status", JSON.stringify(await page.evaluate(() =>
            document.getElementById("status").textContent)));
        result("missing_run_mode", (await kivo(page)).mode);
    } finally {
        await page.close();
    }
}

async function main() {
    fs.mkdirSync(out, { recursive: true });
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: "/usr/bin/chromium",
        headless: true,
        // The canvas fills the page but a 28-pixel bar: 800x600, the desktop game's window,
        // whose title test_browser.sh compares.
        viewport: { width: 800, height: 628 },
        args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--enable-unsafe-swiftshader", "--autoplay-policy=no-user-gesture-required"],
    });
    // Every breach of the page's content security policy, as the page sees it (an event)
    // and as the browser reports it (a console message), through reloads.
    await context.addInitScript(() => {
        document.addEventListener("securitypolicyviolation", (e) =>
            console.log(`CSP-VIOLATION ${e.violatedDirective} ${e.blockedURI}`));
    });
    const page = context.pages()[0] || (await context.newPage());
    const log = fs.createWriteStream(path.join(out, "console.log"));
    const violations = [];
    let policy = "";
    page.on("console", (m) => {
        log.write(m.text() + "\n");
        if (/CSP-VIOLATION|Content Security Policy/.test(m.text())) violations.push(m.text());
    });
    page.on("pageerror", (e) => log.write("pageerror: " + e.message + "\n"));
    page.on("response", async (r) => {
        if (new URL(r.url()).pathname === "/play/")
            policy = (await r.allHeaders())["content-security-policy"] || "";
    });
    try {
        // The title, as loaded the first time.
        await toTitle(page, "first");
        result("fault", await page.evaluate(() => document.body.getAttribute("data-fault") || "none"));
        result("webgl2", await page.evaluate(() => !!document.createElement("canvas").getContext("webgl2")));
        await shot(page, "title");
        const k0 = await kivo(page);
        result("sfx_before", k0.sfx);

        // Options: Down twice to "Options", in; Down to "SFX Volume", Left twice; Escape saves.
        await tap(page, "ArrowDown");
        await tap(page, "ArrowDown");
        await tap(page, "Enter", 600);
        result("options_screen", (await kivo(page)).screen);
        await tap(page, "ArrowDown");
        await tap(page, "ArrowLeft");
        await tap(page, "ArrowLeft");
        result("sfx_changed", (await kivo(page)).sfx);
        const saves = await savedCount(page);
        await tap(page, "Escape", 600);
        await waitSaved(page, saves);
        // Reloaded with the same profile: the setting comes back from IndexedDB.
        await toTitle(page, "reload");
        result("sfx_after_reload", (await kivo(page)).sfx);

        // A name for the online board ("AB": 12 steps down is 'A', Z copies it on, one
        // more is 'B'), then Escape back to the menu, which saves.
        await tap(page, "ArrowDown");
        await tap(page, "Enter", 500);
        for (let i = 0; i < 12; i++) await tap(page, "ArrowDown", 120);
        await tap(page, "z", 150);
        await tap(page, "ArrowDown", 150);
        await tap(page, "Escape", 600);
        // A game on Normal: Start Game, then the chooser's Normal.
        await tap(page, "ArrowUp", 300);
        await tap(page, "Enter", 500);
        await tap(page, "Enter", 300);
        await waitFor(page, (k) => k.mode === MODE_INGAME, 10000, "play");
        result("difficulty", (await kivo(page)).difficulty);
        result("status_keys", await statusLine(page));
        await sleep(1500);
        await shot(page, "play");
        result("play_music", (await kivo(page)).music);
        // Escape pauses; Escape again goes on playing.
        await tap(page, "Escape", 500);
        result("paused_after_escape", (await kivo(page)).paused);
        await shot(page, "pause");
        await tap(page, "Escape", 500);
        result("paused_after_second_escape", (await kivo(page)).paused);
        // The tab sent to the background pauses play at once; Escape goes on playing. Ten
        // seconds of play first: a verified run's pauses must stand that far apart.
        await sleep(10500);
        await page.evaluate(() => {
            Object.defineProperty(document, "hidden", { value: true, configurable: true });
            document.dispatchEvent(new Event("visibilitychange"));
        });
        await sleep(300);
        await page.evaluate(() => {
            delete document.hidden;
            document.dispatchEvent(new Event("visibilitychange"));
        });
        await sleep(300);
        result("paused_after_hidden", (await kivo(page)).paused);
        await tap(page, "Escape", 500);
        // Fire held until the game ends on its own, the frame times measured meanwhile.
        await page.evaluate(() => { Module.kivoMeasure = true; });
        const times = [];
        await page.keyboard.down("z");
        const t0 = Date.now();
        let k = await kivo(page);
        while (k.mode === MODE_INGAME && Date.now() - t0 < GAME_OVER_LIMIT_MS) {
            await sleep(250);
            k = await kivo(page);
            if (k.renderMs !== undefined) times.push(k.renderMs);
        }
        await page.keyboard.up("z");
        await page.evaluate(() => { Module.kivoMeasure = false; });
        result("game_over", k.mode !== MODE_INGAME ? 1 : 0);
        result("play_seconds", ((Date.now() - t0) / 1000).toFixed(1));
        times.sort((a, b) => a - b);
        if (times.length) {
            result("frame_ms_median", times[times.length >> 1].toFixed(2));
            result("frame_ms_p90", times[Math.floor(times.length * 0.9)].toFixed(2));
        }
        // The end of a game may ask for a name for the local board: Escape leaves it.
        const gameSaves = await savedCount(page);
        await sleep(2000);
        await shot(page, "after_game");
        await tap(page, "Escape", 800);
        await waitSaved(page, gameSaves);
        const replay = await savedFile(page, REPLAY);
        if (replay) fs.writeFileSync(path.join(out, "browser.replay"), Buffer.from(replay, "base64"));
        result("replay_bytes", replay ? Buffer.from(replay, "base64").length : 0);
        // The game was a run the server issued: uploaded in the background, verified.
        let verified = 0;
        for (let i = 0; i < 60 && !verified; i++) {
            verified = await page.evaluate(async () => {
                const reply = await fetch("/api/v1/boards/normal?limit=5");
                return reply.ok ? (await reply.json()).entries.length : 0;
            });
            if (!verified) await sleep(500);
        }
        result("verified_entries", verified);
        result("csp_policy", /script-src 'self'/.test(policy) ? 1 : 0);
        result("csp_violations", violations.length);
        for (const v of violations) console.log("CSP " + v);
        // F4 quits: the page says the game has ended.
        await tap(page, "F4", 800);
        result("ended", (await kivo(page)).ended);
        result("ended_text", JSON.stringify(await page.evaluate(() =>
            document.getElementById("fault").style.display + "|" +
            document.getElementById("fault-title").textContent)));
        await watchFromBoard(context, new URL(url).origin, log);
    } finally {
        log.end();
        await context.close();
    }
}

main().then(() => process.exit(0), (e) => {
    console.log("ERROR " + e.message);
    process.exit(1);
});
