// The game page as a phone or desktop app, in Debian's headless Chromium: the canvas fills
// phone and desktop viewports (and follows a turn of the phone), a browser gamepad redefines
// a control and plays with it,
// the page is installable, and its service worker starts the game without the network and
// takes a new build whole. This script runs its own cobalt-scores (stopped and started
// again on the same port for the offline visits) on a copy of the site it may change.
// Prints "RESULT name value" lines and leaves screenshots in OUT for test_pwa.sh to judge.
//   node pwa.js SERVER SITE_COPY WEB_VERSION_SCRIPT OUT WORK
"use strict";
const fs = require("fs");
const path = require("path");
const { spawn, execFileSync } = require("child_process");
const { chromium } = require("playwright-core");

const [server, site, webVersion, out, work] = process.argv.slice(2);
const TITLE_LIMIT_MS = 60000; // Page load to the title
const SW_LIMIT_MS = 60000;    // The service worker's install (the whole file set)
const MODE_MENU = 0, MODE_INGAME = 10;
const ARGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--enable-unsafe-swiftshader", "--autoplay-policy=no-user-gesture-required"];
// Standard-mapping gamepad: buttons (A, Back, Start, the left stick's press, the d-pad) and
// the left stick's x axis. The stick's press has no default binding.
const PAD_A = 0, PAD_BACK = 8, PAD_START = 9, PAD_STICK_PRESS = 10, PAD_UP = 12, PAD_DOWN = 13;
const PAD_RIGHT = 15, STICK_X = 0;
const STICK_PRESS_CODE = 508; // Its code in the bindings: controller slot 5, button 8

function result(name, value) { console.log(`RESULT ${name} ${value}`); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// [SECTION] The score server, on a port that stays the same across restarts.
let serverProc = null;
let port = 0;
async function startServer() {
    const log = path.join(work, "server.log");
    fs.writeFileSync(log, "");
    serverProc = spawn(server, ["--host", "127.0.0.1", "--port", String(port), "--db",
                                path.join(work, "scores.sqlite"), "--rate", "0", "--web-root", site],
                       { stdio: ["ignore", fs.openSync(log, "a"), fs.openSync(log, "a")] });
    for (let i = 0; i < 100; i++) {
        const m = /listening on 127\.0\.0\.1 port (\d+)/.exec(fs.readFileSync(log, "utf8"));
        if (m) {
            port = Number(m[1]);
            return;
        }
        await sleep(100);
    }
    throw new Error("the score server did not start: " + fs.readFileSync(log, "utf8"));
}
async function stopServer() {
    if (!serverProc) return;
    const done = new Promise((r) => serverProc.once("exit", r));
    serverProc.kill("SIGTERM");
    await done;
    serverProc = null;
}
const url = () => `http://127.0.0.1:${port}/play/`;

// [SECTION] Pages: the game's state, the title, policy breaches.
const violations = [];
async function watch(context, name) {
    await context.addInitScript(() => {
        document.addEventListener("securitypolicyviolation", (e) =>
            console.log(`CSP-VIOLATION ${e.violatedDirective} ${e.blockedURI}`));
    });
    const log = fs.createWriteStream(path.join(out, `console_${name}.log`), { flags: "a" });
    const listen = (page) => {
        page.on("console", (m) => {
            log.write(m.text() + "\n");
            if (/CSP-VIOLATION|Content Security Policy/.test(m.text())) violations.push(m.text());
        });
        page.on("pageerror", (e) => log.write("pageerror: " + e.message + "\n"));
    };
    context.pages().forEach(listen);
    context.on("page", listen);
}
async function kivo(page) { return page.evaluate(() => (window.Module && Module.kivo) || null); }
async function toTitle(page) {
    await page.waitForFunction(() => {
        const k = window.Module && Module.kivo;
        return (k && k.loadTo === 0 && k.mode === 0 && k.renders > 0) ||
               document.body.getAttribute("data-fault");
    }, null, { timeout: TITLE_LIMIT_MS });
    const k = await kivo(page);
    const fault = await page.evaluate(() => document.body.getAttribute("data-fault") || "none");
    return k && k.mode === MODE_MENU && fault === "none" ? 1 : 0;
}
async function newContext(browser, name, options) {
    const context = await browser.newContext(options);
    await watch(context, name);
    return context;
}

// [SECTION] Layout: the canvas fills the viewport at the display's pixel density.
async function measure(page) {
    return page.evaluate(() => {
        const c = document.getElementById("canvas");
        const r = c.getBoundingClientRect();
        const st = getComputedStyle(c);
        const root = document.documentElement;
        return { x: r.x, y: r.y, w: r.width, h: r.height, bw: c.width, bh: c.height,
                 vw: innerWidth, vh: innerHeight, dpr: devicePixelRatio,
                 sw: root.scrollWidth, sh: root.scrollHeight,
                 touch: st.touchAction, select: st.userSelect,
                 viewport: document.querySelector('meta[name="viewport"]').content,
                 footer: document.querySelector("footer").getBoundingClientRect().bottom };
    });
}
function reportLayout(name, m) {
    result(`${name}_layout`, JSON.stringify(m));
    // The backing store the page should have: CSS size x pixel ratio, at most 2 per pixel.
    const r = Math.min(m.dpr, 2);
    result(`${name}_backing_expected`, `${Math.round(m.w * r)}x${Math.round(m.h * r)}`);
    result(`${name}_backing`, `${m.bw}x${m.bh}`);
    result(`${name}_canvas_box`, `${m.x},${m.y},${m.w}x${m.h}`);
    result(`${name}_viewport`, `${m.vw}x${m.vh}`);
    result(`${name}_scroll`, `${m.sw}x${m.sh}`);
    result(`${name}_footer_bottom`, m.footer);
}
async function layout(browser, name, options) {
    const context = await newContext(browser, name, options);
    const page = await context.newPage();
    await page.goto(url());
    result(`${name}_title`, await toTitle(page));
    await sleep(1500); // The logo's zoom settles
    const m = await measure(page);
    reportLayout(name, m);
    result(`${name}_styles`, `${m.touch}|${m.select}`);
    result(`${name}_viewport_meta`, m.viewport);
    await page.screenshot({ path: path.join(out, `layout_${name}.png`) });
    if (name === "phone_portrait") {
        // The phone turned: the canvas follows the new viewport.
        await page.setViewportSize({ width: options.viewport.height, height: options.viewport.width });
        await sleep(1000);
        reportLayout("phone_turned", await measure(page));
        await page.screenshot({ path: path.join(out, "layout_phone_turned.png") });
    }
    await context.close();
}

// [SECTION] A browser gamepad: navigator.getGamepads answers a pad the test moves.
function padShim() {
    const buttons = [];
    for (let i = 0; i < 17; i++) buttons.push({ pressed: false, touched: false, value: 0 });
    const pad = { id: "Test pad (STANDARD GAMEPAD)", index: 0, connected: true,
                  mapping: "standard", axes: [0, 0, 0, 0], buttons, timestamp: 0 };
    window.testPad = {
        button(b, down) {
            buttons[b] = { pressed: down, touched: down, value: down ? 1 : 0 };
            pad.timestamp = performance.now();
        },
        axis(a, v) {
            pad.axes[a] = v;
            pad.timestamp = performance.now();
        },
    };
    navigator.getGamepads = () => [pad, null, null, null];
}
async function padButton(page, b, holdMs = 150, afterMs = 500) {
    await page.evaluate((b) => testPad.button(b, true), b);
    await sleep(holdMs);
    await page.evaluate((b) => testPad.button(b, false), b);
    await sleep(afterMs);
}
// Presses each button of the list in turn, as a player steps through a menu.
async function padSteps(page, ...buttons) {
    for (const b of buttons) await padButton(page, b, 100, 150);
}
// Shots in flight after a button is held for a moment, once the shots before have left
// the ring (a shot crosses it in about 1.6 s): "before/while held", the most seen at once
// while held. A shot that meets an enemy next to the ship is gone within a fifth of a
// second, so the shots are counted every 40 ms, not once at the end.
async function shotsWhileHeld(page, b) {
    for (const t0 = Date.now(); Date.now() - t0 < 3000; await sleep(100))
        if ((await page.evaluate(() => Module.kivo.liveShots())) === 0) break;
    const before = await page.evaluate(() => Module.kivo.liveShots());
    await page.evaluate((b) => testPad.button(b, true), b);
    let held = 0;
    for (const t0 = Date.now(); Date.now() - t0 < 600; await sleep(40))
        held = Math.max(held, await page.evaluate(() => Module.kivo.liveShots()));
    await page.evaluate((b) => testPad.button(b, false), b);
    return `${before}/${held}`;
}
// The redefinition screen by pad, from the title: Options, Controller, Button 1 (row 3,
// column 1), then the stick's press captured for it, Save, and Back to the title.
async function padRedefine(page, caught) {
    await padSteps(page, PAD_DOWN, PAD_DOWN, PAD_A);
    await padSteps(page, PAD_DOWN, PAD_DOWN, PAD_DOWN, PAD_DOWN, PAD_DOWN, PAD_DOWN, PAD_DOWN,
                   PAD_A);
    result("pad_redefine_screen", (await kivo(page)).screen);
    await padSteps(page, PAD_DOWN, PAD_DOWN, PAD_DOWN, PAD_DOWN, PAD_RIGHT);
    await padButton(page, PAD_A, 120, 300);
    await padButton(page, PAD_STICK_PRESS, 150, 300);
    result("pad_caught", caught.join(","));
    await padSteps(page, PAD_UP, PAD_UP, PAD_UP, PAD_UP, PAD_UP, PAD_A);
    await padSteps(page, PAD_BACK);
    await sleep(300);
    const k = await kivo(page);
    result("pad_back_on_menu", `${k.mode}/${k.screen}`);
    await padSteps(page, PAD_UP, PAD_UP); // Back to "Start Game"
    await page.screenshot({ path: path.join(out, "pad_menu.png") });
}
async function gamepad(browser) {
    // A desktop window whose canvas is the desktop game's 800x600 (the bar below it is 28).
    const context = await newContext(browser, "gamepad", { viewport: { width: 800, height: 628 } });
    await context.addInitScript(padShim);
    const page = await context.newPage();
    const caught = [];
    page.on("console", (m) => {
        const c = /Button Caught (\d+)/.exec(m.text());
        if (c) caught.push(c[1]);
    });
    await page.goto(url());
    result("pad_title", await toTitle(page));
    await sleep(1500); // The pad is seen at rest before it counts
    await padRedefine(page, caught);
    // A on "Start Game", A on the chooser's Normal.
    // Button 1 is the stick's press now (a control keeps one binding per controller, so
    // it replaced A): a press on "Start Game", a press on the chooser's Normal.
    await padButton(page, PAD_STICK_PRESS, 150, 800);
    await padButton(page, PAD_STICK_PRESS, 150, 300);
    await page.waitForFunction(() => Module.kivo.mode === 10, null, { timeout: 10000 }).catch(() => {});
    let k = await kivo(page);
    result("pad_mode", k.mode);
    result("pad_difficulty", k.difficulty);
    if (k.mode !== MODE_INGAME) return context.close();
    await sleep(1000);
    const canvas = page.locator("canvas");
    await canvas.screenshot({ path: path.join(out, "pad_play.png") });
    // The stick held to one side turns the ship around the ring.
    await page.evaluate((a) => testPad.axis(a, -1), STICK_X);
    await sleep(700);
    await canvas.screenshot({ path: path.join(out, "pad_turned.png") });
    await page.evaluate((a) => testPad.axis(a, 0), STICK_X);
    // The stick's press fires; A, whose binding it replaced, no longer does.
    result("pad_shots_stick_press", await shotsWhileHeld(page, PAD_STICK_PRESS));
    result("pad_shots_a", await shotsWhileHeld(page, PAD_A));
    k = await kivo(page);
    result("pad_still_playing", k.mode === MODE_INGAME ? 1 : 0);
    // Start pauses, Start again resumes.
    await padButton(page, PAD_START);
    result("pad_paused_after_start", (await kivo(page)).paused);
    await padButton(page, PAD_START);
    result("pad_paused_after_second_start", (await kivo(page)).paused);
    await context.close();
}

// [SECTION] Installable, and the service worker's offline start and update.
async function swState(page) {
    return page.evaluate(async () => {
        const reg = await navigator.serviceWorker.getRegistration();
        const names = await caches.keys();
        const kept = [];
        for (const n of names) {
            for (const r of await (await caches.open(n)).keys()) kept.push(new URL(r.url).pathname);
        }
        return { scope: reg ? reg.scope : "", active: reg && reg.active ? reg.active.state : "",
                 waiting: reg && reg.waiting ? reg.waiting.state : "",
                 build: document.querySelector('meta[name="cobalt-build"]').content,
                 controlled: !!navigator.serviceWorker.controller,
                 caches: names.sort(), kept: kept.sort(),
                 testBuild: window.kivoTestBuild || 1 };
    });
}
// Polls an async test in the page until it holds (waitForFunction does not wait for a
// promise); throws with what when it does not within SW_LIMIT_MS.
async function until(page, test, arg, what) {
    const t0 = Date.now();
    while (!(await page.evaluate(test, arg))) {
        if (Date.now() - t0 > SW_LIMIT_MS) throw new Error("timed out waiting for " + what);
        await sleep(250);
    }
}
async function waitActive(page, build) {
    await until(page, async (build) => {
        const reg = await navigator.serviceWorker.getRegistration();
        const names = await caches.keys();
        return reg && reg.active && reg.active.state === "activated" && names.includes("cobalt-" + build);
    }, build, "the worker of the first build");
}
// The files of the game the page asked for, and where their answers came from.
function recordFiles(page) {
    const files = [];
    page.on("response", (r) => {
        const u = new URL(r.url());
        if (u.pathname.startsWith("/play/"))
            files.push({ file: u.pathname.slice(6) || "./", v: u.searchParams.get("v") || "",
                         sw: r.fromServiceWorker() ? 1 : 0, status: r.status() });
    });
    return files;
}
function summary(files) {
    return files.map((f) => `${f.file}:${f.v}:${f.sw ? "sw" : "net"}:${f.status}`).join(",");
}
async function offline() {
    // A profile on disk: a browser does not install apps from a private window.
    const context = await chromium.launchPersistentContext(path.join(work, "profile"), {
        executablePath: "/usr/bin/chromium", headless: true, args: ARGS,
        viewport: { width: 800, height: 628 } });
    await watch(context, "offline");
    let page = context.pages()[0] || (await context.newPage());
    // First visit: online; the worker keeps the build.
    await page.goto(url());
    result("sw_first_title", await toTitle(page));
    const cdp = await context.newCDPSession(page);
    const errors = await cdp.send("Page.getInstallabilityErrors");
    result("installability_errors", JSON.stringify(errors.installabilityErrors || errors));
    const manifest = await cdp.send("Page.getAppManifest");
    result("manifest_errors", JSON.stringify(manifest.errors));
    const build1 = (await swState(page)).build;
    result("build1", build1);
    await waitActive(page, build1);
    let st = await swState(page);
    result("sw_first", JSON.stringify(st));
    // Second visit without the server: the page and its files come from the worker.
    await stopServer();
    let files = recordFiles(page);
    await page.reload();
    result("sw_offline_title", await toTitle(page));
    result("sw_offline_files", summary(files));
    result("sw_offline_api", await page.evaluate(() =>
        fetch("/api/v1/boards/normal?limit=5").then((r) => "answered " + r.status, () => "failed")));
    await page.screenshot({ path: path.join(out, "offline_title.png") });
    await page.close();

    // A new build on the server: a changed script, the build stamped again.
    fs.appendFileSync(path.join(site, "cobalt.js"), "\nvar kivoTestBuild = 2;\n");
    const stamped = execFileSync("bash", [webVersion, site], { encoding: "utf8" });
    const build2 = /build ([0-9a-f]+)/.exec(stamped)[1];
    result("build2", build2);
    await startServer();
    // The next visit takes it whole from the network; the worker of the new build installs.
    page = await context.newPage();
    files = recordFiles(page);
    await page.goto(url());
    result("sw_update_title", await toTitle(page));
    st = await swState(page);
    result("sw_update_page", `${st.build}|${st.testBuild}`);
    result("sw_update_files", summary(files));
    await until(page, async () => {
        const reg = await navigator.serviceWorker.getRegistration();
        return reg && reg.waiting && reg.waiting.state === "installed";
    }, null, "the worker of the new build to install");
    await page.close();
    // Once no page of the first build is open the new worker takes over (seen from the
    // board page, outside its scope): the first build's cache goes.
    page = await context.newPage();
    await page.goto(`http://127.0.0.1:${port}/`);
    await until(page, async (build) => (await caches.keys()).join() === "cobalt-" + build, build2,
                "the new build's worker to take over");
    // The visit after, offline again: the new build, from the new worker.
    await stopServer();
    files = recordFiles(page);
    await page.goto(url());
    result("sw_new_offline_title", await toTitle(page));
    st = await swState(page);
    result("sw_new_offline", JSON.stringify(st));
    result("sw_new_offline_files", summary(files));
    await context.close();
}

async function main() {
    fs.mkdirSync(out, { recursive: true });
    await startServer();
    const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true,
                                            args: ARGS });
    try {
        await layout(browser, "phone_portrait", { viewport: { width: 412, height: 915 },
                                                  deviceScaleFactor: 2.625, isMobile: true,
                                                  hasTouch: true });
        await layout(browser, "phone_landscape", { viewport: { width: 915, height: 412 },
                                                   deviceScaleFactor: 1.5, isMobile: true,
                                                   hasTouch: true });
        await layout(browser, "desktop", { viewport: { width: 1280, height: 720 } });
        await gamepad(browser);
        await offline();
        result("csp_violations", violations.length);
        for (const v of violations) console.log("CSP " + v);
    } finally {
        await browser.close();
        await stopServer();
    }
}

main().then(() => process.exit(0), (e) => {
    console.log("ERROR " + e.message);
    stopServer().finally(() => process.exit(1));
});
