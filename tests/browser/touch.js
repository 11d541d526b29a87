// Drives the browser build as a phone would: Debian's headless Chromium with a touch screen
// (412 x 915, mobile), taps and held fingers only. A thumb starts a Normal game from the
// title; a finger held left of the arena's centre turns the ship there, one held above
// turns it up; the pause button is shown and a tap pauses, another resumes; one finger
// steering and a second firing play the game to its end; the name asked for after it is
// typed on the on-screen keyboard. The page's status line tells the touch controls until a
// key is pressed. Prints "RESULT name value" lines and leaves screenshots and the game's
// replay in OUT for test_touch.sh, which judges them.
//   node touch.js URL OUT
"use strict";
const fs = require("fs");
const path = require("path");
const { chromium } = require("playwright-core");
const { savedFile } = require("./saved_file.js");

const [url, out] = process.argv.slice(2);
const MODE_MENU = 0, MODE_INGAME = 10, SCREEN_NONE = 0, SCREEN_ENTER_NAME = 4;
let W = 800, H = 600; // The canvas in canvas units, read from the game once it shows
const GAME_OVER_LIMIT_MS = 100000; // Steering and firing until the game ends on its own
const HOLD_LIMIT_MS = 4000;        // A held finger waits this long for a raised tile to drop
const FIRING_STEPS = 100;          // Steps of 100 ms with the second finger at work
const REPLAY = "/save/cobalt-lantern/Replays/last.replay";

function result(name, value) { console.log(`RESULT ${name} ${value}`); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const statusLine = (page) => page.evaluate(() => JSON.stringify(document.getElementById("status").textContent));
const kivo = (page) => page.evaluate(() => (window.Module && Module.kivo) || null);
const probe = (page, f, ...a) => page.evaluate(([f, a]) => Module.kivo[f](...a), [f, a]);

async function waitFor(page, test, limitMs, what) {
    const t0 = Date.now();
    for (;;) {
        const k = await kivo(page);
        if (k && test(k)) return Date.now() - t0;
        if (Date.now() - t0 > limitMs) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(k)}`);
        await sleep(50);
    }
}

// Canvas units to page coordinates, through the canvas's box on the page. Upright, the
// canvas is 512 units wide and taller than wide; the menus keep to its bottom, play to its
// centre. A window more than twice as tall (wide) as wide keeps a 32-unit band at its top
// (left) out of the canvas: the units the page's box spans beyond W x H are that band.
let box = null;
const at = (x, y) => {
    const s = H > W ? W / box.width : H / box.height; // Units per page pixel
    const bandX = box.width * s - W, bandY = box.height * s - H;
    return { x: box.x + (x + bandX) / s, y: box.y + (y + bandY) / s };
};

async function tap(page, x, y, pause = 400) {
    const p = at(x, y);
    await page.touchscreen.tap(p.x, p.y);
    await sleep(pause);
}

// Held fingers through the DevTools protocol: `fingers` is the list of fingers down now,
// each [id, canvas x, canvas y]; the event type says what changed.
async function touch(cdp, type, fingers) {
    const touchPoints = fingers.map(([id, x, y]) => ({ id, ...at(x, y) }));
    await cdp.send("Input.dispatchTouchEvent", { type, touchPoints });
}

async function shot(page, name) {
    await page.screenshot({ path: path.join(out, name + ".png") });
}


// The ship's angle after a finger has been held at (x, y) until the ship points at it (or
// for HOLD_LIMIT_MS: a raised ring tile may stop it for a while), with the finger's bearing
// from the arena's centre as the game read the finger (play centres its arena on the
// window, whose units need not be the menu's).
async function holdAndRead(page, cdp, x, y, type) {
    await touch(cdp, type, [[0, x, y]]);
    await sleep(1500); // 90 updates: half a turn takes 45
    const [px, py] = await probe(page, "pointer", 0);
    const [cx, cy] = await probe(page, "arenaCentre");
    let bearing = (Math.atan2(px - cx, -(py - cy)) * 180) / Math.PI;
    if (bearing < 0) bearing += 360;
    const off = (a) => Math.abs((((a - bearing) % 360) + 540) % 360 - 180);
    for (const t0 = Date.now(); Date.now() - t0 < HOLD_LIMIT_MS; await sleep(200))
        if (off(await probe(page, "shipAngle")) <= 0.5) break;
    return [await probe(page, "shipAngle"), bearing];
}

async function main() {
    fs.mkdirSync(out, { recursive: true });
    const browser = await chromium.launch({
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--enable-unsafe-swiftshader", "--autoplay-policy=no-user-gesture-required"],
    });
    const context = await browser.newContext({ viewport: { width: 412, height: 915 }, hasTouch: true,
                                               isMobile: true });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    const log = fs.createWriteStream(path.join(out, "touch_console.log"));
    page.on("console", (m) => log.write(m.text() + "\n"));
    page.on("pageerror", (e) => log.write("pageerror: " + e.message + "\n"));
    try {
        await page.goto(url);
        await waitFor(page, (k) => k.loadTo === 0 && k.mode === MODE_MENU && k.renders > 0, 60000, "the title");
        await sleep(1000);
        // A canvas wider than the phone's page is shown at the page's width, as the page's
        // own layout does for phones, so the whole of it can be touched.
        const width = await page.evaluate(() => document.documentElement.clientWidth);
        box = await page.locator("canvas").boundingBox();
        if (box.x < 0 || box.x + box.width > width) {
            await page.evaluate((w) => {
                const c = document.getElementById("canvas");
                c.style.setProperty("width", w + "px", "important");
                c.style.setProperty("height", (w * H) / W + "px", "important");
                c.style.setProperty("margin", "0", "important");
            }, width);
            await sleep(300);
            box = await page.locator("canvas").boundingBox();
        }
        [W, H] = await probe(page, "canvasUnits");
        result("canvas_box", `${Math.round(box.x)},${Math.round(box.y)},${Math.round(box.width)}x${Math.round(box.height)}`);
        result("canvas_units", `${Math.round(W)}x${Math.round(H)}`);
        await shot(page, "touch_title");

        // The title: "Start Game" is selected, so one tap on it opens the chooser; there
        // "Normal" is selected, so one tap on it starts the game.
        await tap(page, W / 2, H - 153, 700);
        result("chooser_after_one_tap", await probe(page, "menuPage"));
        result("pointer_after_tap", JSON.stringify((await probe(page, "pointer", 0)).map(Math.round)));
        result("pointer_is_touch", await probe(page, "pointerIsTouch"));
        await tap(page, W / 2, H > W ? H - 180 : H - 128, 300); // The chooser's selected row
        await waitFor(page, (k) => k.mode === MODE_INGAME, 10000, "play");
        const k = await kivo(page);
        result("difficulty", k.difficulty);
        result("status_touch", await statusLine(page));
        result("pause_button_shown", await probe(page, "pauseButtonShown"));
        await sleep(800);
        result("angle_at_start", Math.round(await probe(page, "shipAngle")));

        // Held fingers steer: left of the arena's centre (bearing 270), then above it (0).
        const [cx, cy] = await probe(page, "arenaCentre");
        const mid = at(cx, cy);
        result("arena_centre_on_page", `${mid.x.toFixed(1)},${mid.y.toFixed(1)}`);
        const [toLeft, leftBearing] = await holdAndRead(page, cdp, cx - 200, cy, "touchStart");
        result("angle_left", toLeft.toFixed(2));
        result("bearing_left", leftBearing.toFixed(2));
        await shot(page, "touch_steer_left");
        const [up, upBearing] = await holdAndRead(page, cdp, cx, cy - 200, "touchMove");
        result("angle_up", up.toFixed(2));
        result("bearing_up", (upBearing > 180 ? upBearing - 360 : upBearing).toFixed(2));
        await touch(cdp, "touchEnd", []);
        await sleep(300);

        // The pause button (top left) pauses; the resume button (bottom centre) resumes.
        await shot(page, "touch_play");
        await tap(page, 32, 32, 600);
        result("paused_after_tap", (await kivo(page)).paused);
        await shot(page, "touch_paused");
        await tap(page, W / 2, H - 128, 600);
        result("paused_after_resume", (await kivo(page)).paused);

        // The phone turned in play: the pause button, 64 units square in the canvas's top
        // left corner, and the places to beat beside it (test_touch.sh reads the picture).
        await page.setViewportSize({ width: 915, height: 412 });
        await sleep(800);
        box = await page.locator("canvas").boundingBox();
        [W, H] = await probe(page, "canvasUnits");
        const b0 = at(0, 0), b1 = at(64, 64);
        result("pause_box_turned", [b0.x, b0.y, b1.x - b0.x, b1.y - b0.y].map(Math.round).join(","));
        await shot(page, "touch_play_turned");
        await page.setViewportSize({ width: 412, height: 915 });
        await sleep(800);
        box = await page.locator("canvas").boundingBox();
        [W, H] = await probe(page, "canvasUnits");

        // To the end: one finger circles the arena while a second fires a second in three,
        // for ten seconds; then the ship stands and holds its fire until the chains get it.
        const t0 = Date.now(), u0 = (await kivo(page)).updates;
        let firing = false, n = 0;
        await touch(cdp, "touchStart", [[0, W / 2, H / 2 - 200]]);
        for (let i = 0; (await kivo(page)).mode === MODE_INGAME; i++) {
            if (Date.now() - t0 > GAME_OVER_LIMIT_MS) throw new Error("the game did not end");
            const b = i < FIRING_STEPS ? (i * 3) % 360 : 180, r = 200;
            const p0 = [0, W / 2 + Math.sin((b * Math.PI) / 180) * r, H / 2 - Math.cos((b * Math.PI) / 180) * r];
            const fire = i < FIRING_STEPS && i % 15 < 5;
            const fingers = fire ? [p0, [1, W - 100, H - 40]] : [p0];
            await touch(cdp, fire && !firing ? "touchStart" : !fire && firing ? "touchEnd" : "touchMove", fingers);
            firing = fire;
            if (i === 30) await shot(page, "touch_fire");
            await sleep(100);
            n = i;
        }
        await touch(cdp, "touchEnd", []);
        result("game_over", (await kivo(page)).mode === MODE_MENU ? 1 : 0);
        result("game_seconds", Math.round((Date.now() - t0) / 1000));
        result("steps", n);
        result("updates_per_second", Math.round(((await kivo(page)).updates - u0) / ((Date.now() - t0) / 1000)));

        // The first game without a name asks for one: typed on the on-screen keyboard
        // ("TC": T is the tenth key of the third row, C the third of the second), where the
        // game lays it out on this canvas (below the column of neighbours, upright).
        await waitFor(page, (k) => k.screen === SCREEN_ENTER_NAME, 8000, "the name entry");
        result("name_entry_opened", 1);
        await sleep(300);
        const typeKey = async (col, row, pause) => {
            const [left, top, px, py] = await probe(page, "nameKeyboard");
            await tap(page, left + px * (col + 0.5), top + py * row, pause);
        };
        result("name_keyboard_upright", JSON.stringify((await probe(page, "nameKeyboard")).map(Math.round)));
        await typeKey(9, 2);
        await typeKey(2, 1);
        await shot(page, "touch_name");
        // The phone turned: the keyboard takes the column's place; "3" is the third key of
        // the first row, then Done (the two last columns of the wide row).
        await page.setViewportSize({ width: 915, height: 412 });
        await sleep(1000);
        box = await page.locator("canvas").boundingBox();
        [W, H] = await probe(page, "canvasUnits");
        result("name_canvas_turned", `${Math.round(W)}x${Math.round(H)}`);
        result("name_keyboard_turned", JSON.stringify((await probe(page, "nameKeyboard")).map(Math.round)));
        await typeKey(2, 0);
        await shot(page, "touch_name_turned");
        await typeKey(8.5, 4, 800);
        result("name_entry_closed", (await kivo(page)).screen === SCREEN_NONE ? 1 : 0);
        result("player_name", JSON.stringify(await probe(page, "playerName")));
        await sleep(3000); // The save and the replay reach IndexedDB
        const replay = await savedFile(page, REPLAY);
        if (replay) fs.writeFileSync(path.join(out, "touch.replay"), Buffer.from(replay, "base64"));
        result("replay_bytes", replay ? Buffer.from(replay, "base64").length : 0);
        // A keyboard joins the phone: the status line turns to the keys (Shift plays nothing).
        await page.keyboard.press("Shift");
        await sleep(200);
        result("status_after_key", await statusLine(page));
    } finally {
        log.end();
        await browser.close();
    }
}

main().then(() => process.exit(0), (e) => {
    console.log("ERROR " + e.message);
    process.exit(1);
});
