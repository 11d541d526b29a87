// Times the crowded play frame of the browser build in Debian's headless Chromium
// (software WebGL through SwiftShader). Prints one line: "browser median MS p10 MS p90 MS
// polys N batches N records N issue MS wait MS empty MS picture HASH trimmed-vs-whole N px
// differ, N unlike their neighbours in X0,Y0,X1,Y1" (the medians of the
// frame's two parts: its WebGL calls issued, then the wait for their drawing; of a frame
// that only clears; a hash of the frame's pixels; and how many pixels differ from the frame
// drawn over whole image cells, and how many of those, and where, take none of the whole
// frame's colours at or beside them).   node crowd.js URL
// (URL ending "?whole": the timed frames are drawn over whole cells, for comparison;
// "?without=SLOT" or "?without=shapes": the frame without that part (bench/crowd.h,
// LeaveOut), and the line ends "without PART (N records)".)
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
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    await page.goto(process.argv[2]);
    await page.waitForFunction(() => window.Module && Module.crowd, null, { timeout: 120000 });
    const c = await page.evaluate(() => Module.crowd);
    console.log(`browser median ${c.median.toFixed(2)} p10 ${c.p10.toFixed(2)} p90 ${c.p90.toFixed(2)} ` +
                `polys ${c.polys} batches ${c.batches} records ${c.records} ` +
                `issue ${c.issue.toFixed(2)} wait ${c.wait.toFixed(2)} empty ${c.empty.toFixed(2)} ` +
                `picture ${c.hash} trimmed-vs-whole ${c.trimDiffer} px differ, ${c.trimOdd} ` +
                `unlike their neighbours in ${c.trimBox.join(",")}` +
                (c.part !== -2 ? ` without ${c.part} (${c.leftOut} records)` : ""));
    await browser.close();
})().catch((e) => {
    console.log("ERROR " + e.message);
    process.exit(1);
});
