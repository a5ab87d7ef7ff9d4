// End-to-end test of the particle page and the page library in headless
// Chromium against a real vesk-host and real particle modules.
//
//   node page_test.mjs --host build/bin/vesk-host [--screenshot FILE]
//                      [--page-object-module build/bin/page_object_test_module]
//                      [--exiting-module build/bin/hostile_module]
//   node page_test.mjs --url http://127.0.0.1:8080/     (a running host)
//
// --exiting-module registers that module (hostile_module, told to exit
// at once) as "exitsatstart", a module that ends before it starts.
//
// Exits 0 when every check passes, 1 when one fails, 77 (skipped) when
// Chromium or playwright-core is missing.
import fs from "node:fs";
import path from "node:path";
import {
  chromiumMissing, kSkipStatus, launchChromium, startHost, stopHost,
} from "./browser.mjs";
import {check, finishChecks, sleep, waitFor} from "./checks.mjs";
import {kSmallWindows, layoutProblems} from "./layout.mjs";

function parseArgs(argv) {
  const args = {host: null, url: null, screenshot: null,
                "page-object-module": null, "exiting-module": null};
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i].replace(/^--/, "");
    if (!(key in args) || i + 1 >= argv.length) {
      console.error(`usage: page_test.mjs --host PATH | --url URL ` +
                    `[--screenshot FILE] [--page-object-module PATH] ` +
                    `[--exiting-module PATH]`);
      process.exit(2);
    }
    args[key] = argv[++i];
  }
  if (!args.host === !args.url) {
    console.error("page_test.mjs: give exactly one of --host and --url");
    process.exit(2);
  }
  return args;
}


// Pixel figures of the particle page's canvas: how many pixels are not
// black, how many of those lie within |radius| of (|x|, |y|), and a
// checksum to tell frames apart.
function canvasFigures({x, y, radius}) {
  const canvas = window.particlePage.embed.canvas;
  const {width, height} = canvas;
  const data = canvas.getContext("2d").getImageData(0, 0, width, height).data;
  let lit = 0;
  let near = 0;
  let nearArea = 0;
  let checksum = 0;
  let sumX = 0;
  let sumY = 0;
  for (let py = 0; py < height; py++) {
    for (let px = 0; px < width; px++) {
      const i = (py * width + px) * 4;
      const isNear = (px - x) ** 2 + (py - y) ** 2 <= radius * radius;
      if (isNear) nearArea++;
      if (data[i] + data[i + 1] + data[i + 2] > 24) {
        lit++;
        sumX += px;
        sumY += py;
        if (isNear) near++;
        checksum = (checksum * 31 + i + data[i] + data[i + 2]) >>> 0;
      }
    }
  }
  const centroid = lit ? [sumX / lit, sumY / lit] : [NaN, NaN];
  return {width, height, lit, near, nearArea, checksum, centroid};
}

const drawnNow = () => window.particlePage.embed ?
  window.particlePage.embed.framesDrawn : 0;

async function framesAfter(page, count, what) {
  const start = await page.evaluate(drawnNow);
  await waitFor(page, (n) => window.particlePage.embed &&
    window.particlePage.embed.framesDrawn >= n, start + count,
  `${count} more frames (${what})`);
}

async function setControl(page, selector, value) {
  if (typeof value === "boolean") {
    await page.setChecked(selector, value);
  } else if (["#kernel", "#flavour", "#threads", "#simd"].includes(selector)) {
    await page.selectOption(selector, value);
  } else {
    await page.fill(selector, String(value));
    await page.dispatchEvent(selector, "change");
  }
}

async function moveMouseAround(page, x, y) {
  for (let i = 0; i < 5; i++) {
    await page.mouse.move(x + i, y - i);
    await sleep(20);
  }
  await page.mouse.move(x, y);
}

async function testI386Flavour(page, pointer, firstPid) {
  await setControl(page, "#flavour", "i386");
  await waitFor(page, () => window.particlePage.state === "running" &&
    window.particlePage.embed.module === "particle_i386", null,
  "the i386 module");
  await framesAfter(page, 10, "i386 module");
  const i386 = await page.evaluate(canvasFigures, pointer);
  const i386Pid = await page.evaluate(() => window.particlePage.embed.pid);
  check(i386.lit > 0 && i386.lit <= 5000 && i386Pid !== firstPid,
        "the i386 flavour runs in a new process and draws",
        `${i386.lit} lit pixels, pid ${i386Pid}`);
  check(await page.locator("#stage canvas").count() === 1,
        "switching flavour leaves one canvas on the stage");
}

async function testParticlePage(page, baseUrl, i386Built) {
  await page.goto(`${baseUrl}?count=20000&force=300&trails=1&kernel=sse2`);
  await waitFor(page, () => window.particlePage &&
    window.particlePage.state === "running", null, "the module to start");
  const first = await page.evaluate(() => ({
    module: window.particlePage.embed.module,
    pid: window.particlePage.embed.pid,
  }));
  check(first.module === "particle", "the page embeds the x86-64 module",
        first.module);
  check(Number.isInteger(first.pid) && first.pid > 0,
        "the embed reports the module's pid", String(first.pid));

  // Particles gather around the pointer: denser within |radius| of it than
  // elsewhere, and their centre of mass near it (the field starts as a
  // square at the top left).
  const pointer = {x: 480, y: 320, radius: 200};
  await moveMouseAround(page, pointer.x, pointer.y);
  await framesAfter(page, 120, "swirling round the pointer");
  const a = await page.evaluate(canvasFigures, pointer);
  await framesAfter(page, 5, "a later frame");
  const b = await page.evaluate(canvasFigures, pointer);
  check(a.width === 800 && a.height === 600, "the frame fills the 800x600 view",
        `${a.width}x${a.height}`);
  check(a.lit > 2000, "the canvas shows particles", `${a.lit} lit pixels`);
  check(a.checksum !== b.checksum, "the picture changes between frames");
  const densityNear = a.near / a.nearArea;
  const densityFar = (a.lit - a.near) / (a.width * a.height - a.nearArea);
  const offCentre = Math.hypot(a.centroid[0] - pointer.x,
                               a.centroid[1] - pointer.y);
  check(densityNear > 2 * densityFar && offCentre < 100,
        "the particles gather near the pointer",
        `density ${densityNear.toFixed(3)} near, ${densityFar.toFixed(3)} ` +
        `elsewhere; centre of the lit pixels ${offCentre.toFixed(0)} px ` +
        `from the pointer`);
  console.log(`      density ${densityNear.toFixed(3)} near the pointer, ` +
              `${densityFar.toFixed(3)} elsewhere; centre of mass ` +
              `${offCentre.toFixed(0)} px from it`);
  const overlay = await page.textContent("#overlay");
  check(/fps/.test(overlay) && /paint [0-9.]+ ms/.test(overlay) &&
        /20,000 particles/.test(overlay),
        "the overlay shows fps, the paint round trip and the count", overlay);

  // Trails off: one pixel per particle at most.
  await setControl(page, "#trails", false);
  await framesAfter(page, 5, "trails off");
  const noTrails = await page.evaluate(canvasFigures, pointer);
  check(noTrails.lit > 0 && noTrails.lit <= 20000,
        "without trails only the particles' pixels are lit",
        `${noTrails.lit} lit pixels`);

  // The scalar kernel draws too.
  await setControl(page, "#kernel", "scalar");
  await framesAfter(page, 5, "scalar kernel");
  const scalar = await page.evaluate(canvasFigures, pointer);
  await framesAfter(page, 3, "scalar kernel, later frame");
  const scalar2 = await page.evaluate(canvasFigures, pointer);
  check(scalar.lit > 0 && scalar.lit <= 20000 &&
        scalar.checksum !== scalar2.checksum,
        "the scalar kernel animates the particles", `${scalar.lit} lit`);
  await setControl(page, "#kernel", "sse2");

  // Another count.
  await setControl(page, "#count", 5000);
  await waitFor(page, () => window.particlePage.initialised === 5000, null,
                "init(5000)");
  await framesAfter(page, 5, "5000 particles");
  const fewer = await page.evaluate(canvasFigures, pointer);
  check(fewer.lit > 0 && fewer.lit <= 5000,
        "a new count changes the number of particles drawn",
        `${fewer.lit} lit pixels`);

  // The other flavour (not built in the sanitizer configuration).
  const offered = await page.evaluate(() => Vesk.modules());
  if (offered.includes("particle_i386") && i386Built) {
    await testI386Flavour(page, pointer, first.pid);
  } else {
    console.log("skip  the i386 flavour: particle_module_i386 is not built");
  }

  // The frame follows the window's size.
  await page.setViewportSize({width: 640, height: 480});
  await waitFor(page, () => {
    const c = window.particlePage.embed.canvas;
    return c.width === 640 && c.height === 480;
  }, null, "a 640x480 frame");
  check(true, "after a resize the frames have the window's new size");
  await page.setViewportSize({width: 800, height: 600});
  await waitFor(page, () => {
    const c = window.particlePage.embed.canvas;
    return c.width === 800 && c.height === 600;
  }, null, "an 800x600 frame again");

  // The module is killed: the page says so and restarts it.
  const victim = await page.evaluate(() => window.particlePage.embed.pid);
  process.kill(victim, "SIGKILL");
  await waitFor(page, () => window.particlePage.state === "ended", null,
                "the page to notice the module's end");
  const statusText = await page.textContent("#status-text");
  check(await page.isVisible("#status") && /signal 9/.test(statusText),
        "the page reports the killed module", statusText);
  await page.click("#restart");
  await waitFor(page, () => window.particlePage.state === "running", null,
                "the restarted module");
  await framesAfter(page, 10, "after the restart");
  const restarted = await page.evaluate(() => ({
    pid: window.particlePage.embed.pid,
    hidden: document.getElementById("status").hidden,
  }));
  check(restarted.pid !== victim && restarted.hidden,
        "the restart button brings the module back",
        `pid ${restarted.pid}`);
}

// Rates of the particle page over |seconds|: animation frames (what the
// display shows a second, its cap on), frames drawn, frames that arrived,
// frames the library reported shown and paints that flushed a frame.
async function pageRates(page, seconds) {
  return page.evaluate(async (ms) => {
    const p = window.particlePage;
    const embed = p.embed;
    const take = () => ({drawn: embed.framesDrawn, shown: embed.framesShown,
                         arrived: embed.framesArrived,
                         dropped: embed.framesDropped,
                         flushed: p.paintsFlushed, paints: p.paints});
    let animationFrames = 0;
    let counting = true;
    const count = () => {
      if (!counting) return;
      animationFrames++;
      requestAnimationFrame(count);
    };
    // Counting starts and ends on animation frames.
    const start = await new Promise((resolve) => requestAnimationFrame(
      (now) => { resolve({now, ...take()}); requestAnimationFrame(count); }));
    await new Promise((resolve) => setTimeout(resolve, ms));
    const end = await new Promise((resolve) => requestAnimationFrame(
      (now) => { counting = false; resolve({now, ...take()}); }));
    const span = (end.now - start.now) / 1000;
    const rate = {display: animationFrames / span};
    for (const key of Object.keys(take())) {
      rate[key] = (end[key] - start[key]) / span;
    }
    return rate;
  }, seconds * 1000);
}

const describeRates = (r) => Object.entries(r).map(
  ([key, value]) => `${key} ${value.toFixed(1)}/s`).join(", ");

// Paced by the display (its 60 Hz cap on, as headless Chromium runs it),
// the page draws about as many frames as the display shows: one per
// animation frame, none computed, sent or drawn unseen. Frames of the
// benchmarks' arrival pacing still come through.
async function testDisplayPacing(page, baseUrl, flavour) {
  await page.goto(`${baseUrl}?count=20000&flavour=${flavour}`);
  await waitFor(page, () => window.particlePage &&
    window.particlePage.state === "running" &&
    window.particlePage.embed.framesDrawn >= 30, null,
  `${flavour}: the module to run`);
  const r = await pageRates(page, 3);
  console.log(`      ${flavour}, display pacing: ${describeRates(r)}`);
  const near = (value, to) => Math.abs(value - to) <= 0.05 * to;
  check(r.display > 0 && near(r.drawn, r.display),
        `${flavour}: frames drawn a second stay within 5% of the frames ` +
        `the display shows`, describeRates(r));
  check(near(r.shown, r.drawn) && near(r.flushed, r.drawn) &&
        near(r.paints, r.drawn) && r.dropped <= 0.05 * r.drawn,
        `${flavour}: each paint flushes a frame that is drawn and shown`,
        describeRates(r));
  const overlay = await page.textContent("#fps");
  check(/^[0-9.]+ fps shown$/.test(overlay.trim()),
        `${flavour}: the overlay shows the frames shown a second`, overlay);

  await page.goto(`${baseUrl}?count=20000&flavour=${flavour}&pacing=arrival`);
  await waitFor(page, () => window.particlePage &&
    window.particlePage.state === "running" &&
    window.particlePage.embed.framesDrawn >= 30, null,
  `${flavour}: the module to run paced by arrival`);
  const a = await pageRates(page, 1);
  console.log(`      ${flavour}, arrival pacing: ${describeRates(a)}`);
  check(a.drawn > 0 && a.arrived === a.drawn && a.dropped === 0,
        `${flavour}: paced by arrival every frame is drawn as it arrives`,
        describeRates(a));
}

// With the browser's frame-rate limit off, animation frames come far
// faster than frames: the page keeps two frames in flight and keeps the
// display's pace in animation frames with nothing new, and still draws
// each frame it asked for once, in an animation frame of its own (none
// replaced unseen, none computed and not sent).
async function testUncappedDisplayPacing(baseUrl) {
  const browser = await launchChromium(
    ["--disable-frame-rate-limit", "--disable-gpu-vsync"]);
  try {
    const context = await browser.newContext(
      {viewport: {width: 800, height: 600}});
    const page = await context.newPage();
    await page.goto(`${baseUrl}?count=20000&flavour=x86-64`);
    await waitFor(page, () => window.particlePage &&
      window.particlePage.state === "running" &&
      window.particlePage.embed.framesDrawn >= 30, null,
    "uncapped: the module to run");
    const r = await pageRates(page, 2);
    console.log(`      uncapped, display pacing: ${describeRates(r)}`);
    const near = (value, to) => Math.abs(value - to) <= 0.05 * to;
    check(r.drawn > 0 && near(r.shown, r.drawn) && near(r.flushed, r.drawn) &&
          near(r.paints, r.drawn) && r.dropped <= 0.05 * r.drawn,
          "uncapped: each paint flushes a frame that is drawn and shown",
          describeRates(r));
    await context.close();
  } finally {
    await browser.close();
  }
}

// The Threads and Vectors controls start the module anew with embed
// attributes (none for "auto"), preset by and kept in the URL.
async function testModuleControls(page, baseUrl) {
  await page.goto(`${baseUrl}?count=5000&threads=2`);
  await waitFor(page, () => window.particlePage &&
    window.particlePage.state === "running", null, "the module to start");
  const embedState = () => ({
    pid: window.particlePage.embed.pid,
    attributes: window.particlePage.embed.attributes,
    threads: document.getElementById("threads").value,
    simd: document.getElementById("simd").value,
    search: location.search,
  });
  const preset = await page.evaluate(embedState);
  check(JSON.stringify(preset.attributes) === '{"threads":"2"}' &&
        preset.threads === "2" && preset.simd === "auto",
        "threads=2 in the URL presets the control and the embed attribute",
        JSON.stringify(preset));
  const cases = [
    ["#simd", "avx2", '{"threads":"2","simd":"avx2"}', /simd=avx2/],
    ["#threads", "auto", '{"simd":"avx2"}', /^(?!.*threads=)/],
    ["#simd", "auto", "{}", /^(?!.*simd=)/],
  ];
  let pid = preset.pid;
  for (const [selector, value, attributes, url] of cases) {
    await setControl(page, selector, value);
    await waitFor(page, (previous) => window.particlePage.state ===
      "running" && window.particlePage.embed.pid !== previous, pid,
    `the module started anew for ${selector} ${value}`);
    await framesAfter(page, 5, `${selector} ${value}`);
    const now = await page.evaluate(embedState);
    check(JSON.stringify(now.attributes) === attributes &&
          url.test(now.search) && now.pid !== pid,
          `${selector} ${value} restarts the module with attributes ` +
          `${attributes}`, JSON.stringify(now));
    pid = now.pid;
  }
}

// A second embed driven directly through Vesk.embed and its object.
async function testLibrary(page) {
  const r = await page.evaluate(async () => {
    const out = {};
    const box = document.createElement("div");
    box.style.cssText =
      "position:fixed;left:0;top:0;width:160px;height:120px;";
    document.body.appendChild(box);
    const outcome = (promise) => promise.then(
      (value) => ({value: value === undefined ? "undefined" : value}),
      (error) => ({error: error instanceof Error ? error.message : "?"}));
    const embed = await Vesk.embed(box, "particle");
    const o = embed.object;
    out.view = [embed.canvas.clientWidth, embed.canvas.clientHeight];
    out.init = await o.call("init", 100);
    // All three paints leave before the first frame can be shown; paced by
    // the display, the module runs one frame ahead of it.
    out.paints = await Promise.all([
      o.call("paint", 80, 60, 300, true, true),
      o.call("paint", 80, 60, 300, true, true),
      o.call("paint", 80, 60, 300, true, true)]);
    out.paintFourArgs = await o.call("paint", 1, 2, 3, true);
    out.initNoArgs = await o.call("init");
    out.unknown = await outcome(o.call("noSuchMethod", 1));
    out.hasPaint = await o.hasMethod("paint");
    out.hasOther = await o.hasMethod("noSuchMethod");
    out.get = await outcome(o.get("noSuchProperty"));
    out.set = await outcome(o.set("noSuchProperty", 1));
    out.remove = await outcome(o.remove("noSuchProperty"));
    const start = performance.now();
    while (embed.framesDrawn < 1 && performance.now() - start < 10000) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    out.framesDrawn = embed.framesDrawn;
    out.frameSize = [embed.canvas.width, embed.canvas.height];
    out.missing = await outcome(Vesk.embed(document.createElement("div"),
                                           "no_such_module"));
    const exited = new Promise((resolve) => { embed.onexit = resolve; });
    embed.close();
    out.closedCall = await outcome(o.call("paint", 0, 0, 0, false, false));
    out.exit = await Promise.race([exited, new Promise(
      (resolve) => setTimeout(() => resolve("no exit report"), 10000))]);
    out.canvasRemoved = !document.body.contains(embed.canvas);
    // More embeds, one after the other, than the host keeps on a socket.
    out.manyStarted = 0;
    try {
      for (let i = 0; i < 20; i++) {
        const next = await Vesk.embed(box, "particle");
        if ((await next.object.call("init", 10)) === true) out.manyStarted++;
        next.close();
      }
    } catch (e) {
      out.manyError = e.message;
    }
    box.remove();
    return out;
  });
  check(r.view[0] === 160 && r.view[1] === 120,
        "an embed in a container fills it", JSON.stringify(r.view));
  check(r.init === true, "init(100) answers true", JSON.stringify(r.init));
  check(r.paints[0] === 1 && r.paints[1] === 1 && r.paints[2] === 0,
        "paint answers 1 for a frame and the one ahead of it, then 0 " +
        "while the flush is pending", JSON.stringify(r.paints));
  check(r.paintFourArgs === 4, "paint with four arguments answers 4",
        JSON.stringify(r.paintFourArgs));
  check(r.initNoArgs === 3, "init without arguments answers 3",
        JSON.stringify(r.initNoArgs));
  check(r.unknown.value === "undefined",
        "an unknown method answers undefined", JSON.stringify(r.unknown));
  check(r.hasPaint === true && r.hasOther === false,
        "hasMethod knows paint and nothing else",
        `${r.hasPaint} ${r.hasOther}`);
  check(r.get.error === "Property does not exist on ScriptableObject",
        "reading a property rejects with the module's exception",
        JSON.stringify(r.get));
  check(r.set.error === "Property can not be set on ScriptableObject",
        "setting a property rejects with the module's exception",
        JSON.stringify(r.set));
  check(typeof r.remove.error === "string" && /removed/.test(r.remove.error),
        "removing a property rejects with the module's exception",
        JSON.stringify(r.remove));
  check(r.framesDrawn >= 1 && r.frameSize[0] === 160 &&
        r.frameSize[1] === 120, "the second embed draws its own frames",
        `${r.framesDrawn} frames of ${r.frameSize}`);
  check(typeof r.missing.error === "string" &&
        /no_such_module/.test(r.missing.error),
        "an unknown module rejects Vesk.embed", JSON.stringify(r.missing));
  check(typeof r.closedCall.error === "string",
        "a call after close rejects", JSON.stringify(r.closedCall));
  check(r.manyStarted === 20,
        "a page embeds and closes 20 modules one after the other",
        `${r.manyStarted} ${r.manyError || ""}`);
  check(typeof r.exit === "object" && r.canvasRemoved,
        "close ends the module and removes its canvas",
        JSON.stringify(r.exit));
}

// The module's calls on page objects, through a test module that reaches
// for the window and for objects the page hands it.
async function testPageObjects(page) {
  const r = await page.evaluate(async () => {
    const out = {};
    const box = document.createElement("div");
    box.style.cssText = "position:fixed;left:0;top:0;width:40px;height:30px;";
    document.body.appendChild(box);
    const embed = await Vesk.embed(box, "pagetest");
    const o = embed.object;
    window.veskTestValue = 41.5;
    out.windowNumber = await o.call("windowGet", "veskTestValue");
    out.documentIsDocument =
      (await o.call("windowGet", "document")) === document;
    out.missing = String(await o.call("windowGet", "noSuchGlobal"));
    out.parsed = await o.call("callOn", window, "parseInt", "42");
    const helper = {
      twice: (x) => x * 2,
      self() { return this; },
      boom() { throw new Error("boom from the page"); },
    };
    out.twice = await o.call("callOn", helper, "twice", 21);
    out.selfIsHelper = (await o.call("callOn", helper, "self", 0)) === helper;
    out.thrown = await o.call("callOn", helper, "boom", 0).then(
      (v) => ({value: v}), (e) => ({error: e.message}));
    out.afterThrow = await o.call("callOn", helper, "twice", 2);
    const exited = new Promise((resolve) => { embed.onexit = resolve; });
    out.exitCall = await o.call("exit", 3).then(
      (v) => ({value: v}), (e) => ({error: e.message}));
    out.exit = await Promise.race([exited, new Promise(
      (resolve) => setTimeout(() => resolve("no exit report"), 10000))]);
    embed.close();
    box.remove();
    return out;
  });
  check(r.windowNumber === 41.5, "the module reads a property of window",
        JSON.stringify(r.windowNumber));
  check(r.documentIsDocument,
        "a page object the module gets back is the same object");
  check(r.missing === "undefined" || r.missing === "failed",
        "a missing window property reaches the module as undefined",
        r.missing);
  check(r.parsed === 42, "the module calls a method of window",
        JSON.stringify(r.parsed));
  check(r.twice === 42 && r.selfIsHelper,
        "the module calls a page object handed to it, with this bound",
        `${r.twice} ${r.selfIsHelper}`);
  check(r.afterThrow === 4,
        "a page method that throws leaves the embed working",
        `${JSON.stringify(r.thrown)} then ${r.afterThrow}`);
  check(typeof r.exit === "object" && r.exit.status === 3 &&
        r.exit.signal === null,
        "a module that exits is reported with its status",
        JSON.stringify(r.exit));
}

// What the particle page shows: its state, and the status box's text
// (null while it is hidden).
const pageShows = () => {
  const box = document.getElementById("status");
  return {
    state: window.particlePage.state,
    error: window.particlePage.error,
    status: box.hidden ? null :
      document.getElementById("status-text").textContent,
    detail: document.getElementById("status-detail").textContent,
    search: location.search,
  };
};

// Loads the particle page with ?module=|module| (and |more| parameters)
// and waits until its state is |state|; resolves with what it shows.
async function loadWithModule(page, baseUrl, module, state, more = "") {
  await page.goto(`${baseUrl}?count=2000&module=${module}${more}`);
  await waitFor(page, (wanted) => window.particlePage &&
    window.particlePage.state === wanted, state,
  `module=${module}: the page to be ${state}`, 30000, pageShows);
  return page.evaluate(pageShows);
}

// Whatever goes wrong with the module is on the page: a module the host
// does not offer, one that ends at its start, one whose calls fail, one
// that ends later with a status. The page's own errors would go to the
// console: there are none.
async function testFailures(page, baseUrl, {exiting, pageObjects}) {
  const consoleErrors = [];
  const listen = (m) => {
    if (m.type() === "error") consoleErrors.push(m.text());
  };
  page.on("console", listen);

  const unknown = await loadWithModule(page, baseUrl, "no_such_module",
                                       "failed");
  check(unknown.status === 'The module "no_such_module" could not start.' &&
        /offers no module "no_such_module"/.test(unknown.detail) &&
        /module=no_such_module/.test(unknown.search),
        "module=NAME of a module the host does not offer: the page says so",
        JSON.stringify(unknown));

  if (exiting) {
    const ended = await loadWithModule(page, baseUrl, "exitsatstart",
                                       "failed");
    check(/"exitsatstart" could not start/.test(ended.status) &&
          /status 3/.test(ended.detail),
          "a module that exits at its start: the page says so, with its " +
          "exit status", JSON.stringify(ended));
    // Restart tries again and says so again.
    await page.click("#restart");
    await waitFor(page, () => window.particlePage.state === "failed" &&
      !document.getElementById("status").hidden, null,
    "the restart of a module that exits at its start", 30000, pageShows);
    check(true, "Restart of a module that exits at its start fails visibly");
  } else {
    console.log("skip  a module that exits at its start: no --exiting-module");
  }

  // The tone module has no "init": the call fails, the page shows the
  // module's exception and stops asking.
  const refused = await loadWithModule(page, baseUrl, "tone", "failed");
  const paintsThen = await page.evaluate(() => window.particlePage.paints);
  await sleep(500);
  const after = await page.evaluate(() => ({
    paints: window.particlePage.paints,
    running: window.particlePage.embed.running,
  }));
  check(refused.status === 'The module "tone" failed in "init".' &&
        /does not exist/.test(refused.detail) && after.running &&
        after.paints === paintsThen,
        "a call the module fails is shown and the frame loop stops",
        `${JSON.stringify(refused)} ${JSON.stringify(after)}`);

  if (pageObjects) {
    await loadWithModule(page, baseUrl, "pagetest", "running");
    await page.evaluate(() =>
      window.particlePage.embed.object.call("exit", 5).catch(() => {}));
    const exit = await waitFor(page, () => window.particlePage.state ===
      "ended" && window.particlePage.exit, null, "the module's exit");
    const shows = await page.evaluate(pageShows);
    check(/^The module "pagetest" exited with status 5/.test(shows.status) &&
          await page.isVisible("#restart"),
          "a module that exits later: the page shows its exit status and " +
          "offers a restart", JSON.stringify(shows));
    check(exit.status === 5 && exit.signal === null,
          "the page keeps the exit report", JSON.stringify(exit));
    await page.click("#restart");
    await waitFor(page, () => window.particlePage.state === "running" &&
      document.getElementById("status").hidden, null,
    "the restarted pagetest module");
    check(true, "Restart brings a module that exited back");
  }

  // A flavour chosen replaces the module named in the URL.
  await loadWithModule(page, baseUrl, "no_such_module", "failed",
                       "&flavour=i386");
  await setControl(page, "#flavour", "x86-64");
  await waitFor(page, () => window.particlePage.state === "running" &&
    window.particlePage.embed.module === "particle", null,
  "the flavour's module after module=no_such_module", 30000, pageShows);
  const chosen = await page.evaluate(pageShows);
  check(chosen.status === null && !/module=/.test(chosen.search),
        "choosing a flavour replaces module=NAME and clears the message",
        JSON.stringify(chosen));

  page.off("console", listen);
  check(consoleErrors.length === 0,
        "the page reports failures on the page, not on the console",
        consoleErrors.join("; "));
}

// On phone-sized windows, upright and on their side, the controls wrap and
// stay inside the window, each one reachable (the bar scrolls within
// itself if its rows do not fit), the overlay's figures stay inside it and
// clear of the bar, and the status box fits with its Restart button.
async function testSmallWindows(page, baseUrl) {
  const bar = {box: "#controls", items: "label, input, select, output",
               reach: true};
  const overlay = {box: "#overlay", items: "span", reach: false};
  const status = {box: "#status", items: "p, button", reach: true};
  for (const [width, height] of kSmallWindows) {
    const size = `${width}x${height}`;
    await page.setViewportSize({width, height});
    await page.goto(`${baseUrl}?count=100000000&force=-1000`);
    await waitFor(page, (w) => window.particlePage &&
      window.particlePage.state === "running" &&
      window.particlePage.embed.canvas.width === w, width,
    `${size}: the module to run at the window's width`);
    const running = await layoutProblems(page, [bar, overlay],
                                         [["#overlay", "#controls"]]);
    check(running.length === 0,
          `${size}: every control, the overlay and its figures lie inside ` +
          `the window and can be reached`, running.join("; "));

    // The longest message the page shows: the host's list of modules.
    await page.goto(`${baseUrl}?module=no_such_module_with_a_long_name`);
    await waitFor(page, () => window.particlePage &&
      window.particlePage.state === "failed", null,
    `${size}: the failed start`);
    const failed = await layoutProblems(page, [bar, overlay, status],
                                        [["#overlay", "#controls"]]);
    check(failed.length === 0,
          `${size}: the status box, its text and Restart fit the window`,
          failed.join("; "));
  }
  await page.setViewportSize({width: 800, height: 600});
}

async function takeScreenshot(page, baseUrl, file) {
  await page.setViewportSize({width: 800, height: 600});
  await page.goto(`${baseUrl}?count=200000&force=300&trails=1`);
  await waitFor(page, () => window.particlePage &&
    window.particlePage.state === "running", null, "the module to start");
  await moveMouseAround(page, 470, 280);
  await framesAfter(page, 90, "the screenshot");
  // The overlay shows a rate once the embed has run a full second.
  await waitFor(page, () => /^[0-9]/.test(
    document.getElementById("fps").textContent), null,
  "the overlay's frame rate");
  fs.mkdirSync(path.dirname(file), {recursive: true});
  await page.screenshot({path: file});
  console.log(`screenshot: ${file}`);
}

// The host stops under a running page: the page says that the host has
// stopped, not that its module failed. Returns null: the host is gone.
async function testHostStopping(page, baseUrl, host) {
  await page.goto(`${baseUrl}?count=5000`);
  await waitFor(page, () => window.particlePage &&
    window.particlePage.state === "running", null, "the module to run");
  const end = await stopHost(host);
  check(end.code === 0, "vesk-host exits 0 on SIGTERM",
        `status ${end.code}, signal ${end.signal}`);
  await waitFor(page, () => window.particlePage.state === "ended", null,
                "the page to notice that the host stopped");
  const statusText = await page.textContent("#status-text");
  check(/host has stopped/.test(statusText) && !/was killed/.test(statusText),
        "a page whose host stops says so", statusText);
  return null;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const missing = chromiumMissing();
  if (missing) {
    console.log(`SKIPPED: the browser test needs Chromium: ${missing}`);
    process.exit(kSkipStatus);
  }
  let host = null;
  let baseUrl = args.url;
  if (args.host) {
    const hostArgs = [];
    if (args["page-object-module"]) {
      hostArgs.push("--module", `pagetest=${args["page-object-module"]}`);
    }
    if (args["exiting-module"]) {
      hostArgs.push("--module", `exitsatstart=${args["exiting-module"]}`);
    }
    // hostile_module reads its mode from the environment the host passes
    // on (the VESK variables); other modules ignore it.
    host = await startHost(args.host, hostArgs, 30000, {
      env: {...process.env, VESK_HOSTILE_MODE: "exit-at-once"},
    });
    baseUrl = host.url;
  }
  const browser = await launchChromium();
  const problems = [];
  try {
    const context = await browser.newContext(
      {viewport: {width: 800, height: 600}});
    const page = await context.newPage();
    page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    page.on("console", (m) => {
      if (m.type() === "error") console.log(`page console: ${m.text()}`);
    });
    // The host offers the i386 flavour by name whether or not it is built.
    const i386Built = !args.host || fs.existsSync(
      path.join(path.dirname(args.host), "particle_module_i386"));
    await testParticlePage(page, baseUrl, i386Built);
    await testModuleControls(page, baseUrl);
    await testDisplayPacing(page, baseUrl, "x86-64");
    if (i386Built) {
      await testDisplayPacing(page, baseUrl, "i386");
    } else {
      console.log("skip  display pacing of the i386 flavour: not built");
    }
    await testUncappedDisplayPacing(baseUrl);
    await testLibrary(page);
    if (args["page-object-module"]) await testPageObjects(page);
    await testFailures(page, baseUrl, {
      exiting: args.host ? args["exiting-module"] !== null :
        (await page.evaluate(() => Vesk.modules())).includes("exitsatstart"),
      pageObjects: args["page-object-module"] !== null,
    });
    await testSmallWindows(page, baseUrl);
    if (args.screenshot) await takeScreenshot(page, baseUrl, args.screenshot);
    if (host) {
      host = await testHostStopping(page, baseUrl, host);
    }
    await context.close();
  } catch (e) {
    check(false, "the browser test ran to its end", e.stack || e.message);
  } finally {
    await browser.close();
    if (host) {
      const end = await stopHost(host);
      check(end.code === 0, "vesk-host exits 0 on SIGTERM",
            `status ${end.code}, signal ${end.signal}`);
    }
  }
  check(problems.length === 0, "the page raised no errors",
        problems.join("; "));
  finishChecks();
}

main();
