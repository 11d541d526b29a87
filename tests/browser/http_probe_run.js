// Loads the background-request probe (http_probe.cpp) in headless Chromium and prints its
// report as one JSON line: "RESULT probe {...}".   node http_probe_run.js URL
"use strict";
const { chromium } = require("playwright-core");

(async () => {
    const browser = await chromium.launch({
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--enable-unsafe-swiftshader"],
    });
    const page = await browser.newPage();
    await page.goto(process.argv[2]);
    await page.waitForFunction(() => window.Module && Module.probe, null, { timeout: 30000 });
    console.log("RESULT probe " + JSON.stringify(await page.evaluate(() => Module.probe)));
    await browser.close();
})().catch((e) => {
    console.log("ERROR " + e.message);
    process.exit(1);
});
