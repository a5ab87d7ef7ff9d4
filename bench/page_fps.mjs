// Frames per second of the particle page (the module through vesk-host and
// vesk.js) against plain JavaScript and WebAssembly pages doing the same
// step, all in headless Chromium at 800x600 with trails and the SSE2 kernel.
// Chromium is driven through bench/cdp_pipe.mjs, which reports none of the
// pages' network traffic to this script. Run through bench/page_fps.sh.
//
// Each case counts two kinds of frame:
// - drawn: put on the canvas (the page's own counter);
// - shown: presented by the compositor. A counter injected into the page
//   counts the animation frames in which the canvas's drawn count moved
//   since the last one: each such animation frame is one compositor frame
//   carrying a new picture, however many frames were drawn (and overwritten
//   unseen) in between. In the first round the compositor's own count, its
//   presented frames in a trace of the renderer, is printed beside it.
// and the processors the page keeps busy: processor time of vesk-host and
// its module processes, and of every browser process, over the interval.
//
// Headless Chromium paces its frames at 60 Hz by default (the "frame-rate
// limit on" cases); --disable-frame-rate-limit --disable-gpu-vsync lift the
// cap (the "off" cases). With the cap on, the benchmark also searches each
// page's largest particle count that still shows at least 59 frames a
// second.
//
// Reference figures, printed on the line before the summary: the floor of
// the frame path (bench/frame_stream_server.mjs: frames already made,
// streamed to a page that draws them as vesk.js does, with no module and no
// host) and the JavaScript page with the plain per-byte fade instead of its
// fade tables, at 100k.
//
// The WebAssembly peers (bench/wasm/, built separately) are optional: when
// their built output is missing their figures are "na".
//
//   node bench/page_fps.mjs HOST_BINARY [SECONDS [HOST_OPTION...]]
//
// PAGE_FPS_SUMMARY_EXTRA (fields "name=value ...") is appended to the
// summary line; bench/page_fps.sh puts the particle kernel benchmark's
// figures there, and its floor count in PAGE_FPS_FLOOR_COUNT_60.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";
import {startHost, stopHost} from "../host/browser_test/browser.mjs";
import {chromiumMissing, launch} from "./cdp_pipe.mjs";
import {startFrameStreamServer} from "./frame_stream_server.mjs";
import {cpuSnapshot, processorsBusy} from "./proc_cpu.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const hostBinary = process.argv[2];
const seconds = Math.max(5, Number(process.argv[3] ?? 5));
const hostOptions = process.argv.slice(4);
// Each case runs this many times, in turns with the others; the best run
// counts (either page's speed swings from run to run on a shared machine,
// the JavaScript page's at 1M by up to 1.8x). PAGE_FPS_ROUNDS=1 gives a
// quicker, noisier run.
const kRounds = Math.max(1, Number(process.env.PAGE_FPS_ROUNDS ?? 2) || 2);
const kWarmUpMs = 1500;
// Neither page is throttled as a background page.
const kForeground = [
  "--disable-renderer-backgrounding", "--disable-background-timer-throttling",
  "--disable-backgrounding-occluded-windows",
];
const kCapped = kForeground;
const kUncapped = [
  ...kForeground, "--disable-frame-rate-limit", "--disable-gpu-vsync",
];
// The compositor's frame reports (PipelineReporter) and process names.
const kTraceCategories = [
  "benchmark", "disabled-by-default-devtools.timeline.frame", "__metadata",
];

// The 60 fps search: the largest count showing kTargetFps, from
// kSearchStart doubling (or halving) until bracketed, then bisected until
// the bracket is within kSearchPrecision. Each probe measures kProbeSeconds
// after kProbeWarmUpMs; a near miss is probed once more, as a stall of the
// shared machine can cost a probe a few frames.
const kTargetFps = 59;
const kNearMissFps = 55;
const kSearchStart = 1000000;
const kSearchMin = 15625;
// The particle page's search goes up to 64 million particles (2 GiB of
// store: bench/page_fps.sh gives the modules a 4 GiB budget, the most a
// WebAssembly page may have); the threaded WebAssembly peer's memory
// (1 GiB) holds about 33 million.
const kSearchMaxPage = 64000000;
const kSearchMaxPeer = 32000000;
const kSearchPrecision = 0.05;
const kProbeSeconds = 3;
const kProbeWarmUpMs = 1000;
const kSearchBudgetMs = 240000;  // a page; the search ends with what it has
const kWorkerCounts = [...new Set([4, 8, os.availableParallelism()])]
  .sort((a, b) => a - b);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- The pages --------------------------------------------------------------

// A page the benchmark drives: url(count), and expressions for the page
// being ready (|ready| throws in the page when the page has failed), its
// drawn-frame counter and its paint round trips (0 where it has none).
function particlePage(hostUrl) {
  return {
    url: (count) => `${hostUrl}?count=${count}&trails=1&kernel=sse2` +
      "&flavour=x86-64&force=300",
    ready: (count) => `(() => {
      const p = window.particlePage;
      if (p && p.state === "failed") throw new Error(p.error);
      return !!p && p.state === "running" && p.initialised === ${count} &&
        p.embed.framesDrawn > 2;
    })()`,
    drawn: "window.particlePage.embed.framesDrawn",
    trips: "window.particlePage.embed.paintRoundTrips",
    tripMs: "window.particlePage.embed.paintRoundTripTotalMs",
  };
}

// The JavaScript peer and the WebAssembly peers share its globals.
function peerPage(pageUrl, extra = "") {
  return {
    url: (count) => `${pageUrl}?count=${count}&trails=1&force=300${extra}`,
    ready: () => `(() => {
      const p = window.jsParticles;
      if (p && p.error) throw new Error(p.error);
      return !!p && p.framesDrawn > 2;
    })()`,
    drawn: "window.jsParticles.framesDrawn",
    trips: "0",
    tripMs: "0",
  };
}

function streamPage(url) {
  return {
    url: () => url,
    ready: () => `(() => {
      const p = window.frameStream;
      if (p && p.error) throw new Error(p.error);
      return !!p && p.framesDrawn > 2;
    })()`,
    drawn: "window.frameStream.framesDrawn",
    trips: "0",
    tripMs: "0",
  };
}

// The WebAssembly peers, served by bench/wasm/server.mjs (which makes every
// page cross-origin isolated, as the threaded one needs) from their built
// modules in BUILD/bench/wasm (PAGE_FPS_WASM_DIR names another folder):
// {single, threads} page URLs, null where that module is missing, and
// close(); or null when neither is built.
async function startWasmPeers(buildDir) {
  const serverScript = path.join(here, "wasm", "server.mjs");
  const wasmDir = process.env.PAGE_FPS_WASM_DIR ||
    path.join(buildDir, "bench", "wasm");
  const built = (name) => fs.existsSync(path.join(wasmDir, name));
  const single = built("particles.wasm");
  const threads = built("particles_threads.wasm");
  if (!fs.existsSync(serverScript) || (!single && !threads)) return null;
  const {startWasmPageServer} = await import(pathToFileURL(serverScript).href);
  const server = await startWasmPageServer(wasmDir);
  return {
    single: single ? `${server.url}particles.html` : null,
    threads: threads ? `${server.url}particles_threads.html` : null,
    close: () => server.close(),
  };
}

// Counts, in every animation frame, whether the canvas's drawn-frame
// counter moved since the last one: window.benchShown.shown.
const shownCounter = (drawn) => `(() => {
  const counter = {shown: 0, animationFrames: 0, last: ${drawn}};
  window.benchShown = counter;
  const tick = () => {
    requestAnimationFrame(tick);
    counter.animationFrames++;
    const drawn = ${drawn};
    if (drawn !== counter.last) {
      counter.last = drawn;
      counter.shown++;
    }
  };
  requestAnimationFrame(tick);
})()`;

// ---- Measuring --------------------------------------------------------------

async function waitFor(page, probe, what, timeoutMs = 120000) {
  const start = Date.now();
  while (!(await page.evaluate(probe))) {
    if (Date.now() - start > timeoutMs) throw new Error(`timeout: ${what}`);
    await sleep(100);
  }
}

// Presented compositor frames a second of the busiest renderer in |events|,
// over the span from its first presented frame to its last (a renderer may
// begin recording a little after the trace has started), or NaN.
function presentedFps(events) {
  const renderers = new Set();
  for (const e of events) {
    if (e.ph === "M" && e.name === "process_name" &&
        e.args?.name === "Renderer") {
      renderers.add(e.pid);
    }
  }
  const byRenderer = new Map();  // pid -> {count, first, last} (ts in us)
  for (const e of events) {
    if (e.name !== "PipelineReporter" || e.ph !== "b" ||
        !renderers.has(e.pid)) {
      continue;
    }
    const report = e.args?.frame_reporter;
    // A forked report repeats a presented frame for a second sequence.
    if (report?.state !== "STATE_PRESENTED_ALL" || report.frame_type) continue;
    const seen = byRenderer.get(e.pid) ?? {count: 0, first: e.ts, last: e.ts};
    seen.count++;
    seen.first = Math.min(seen.first, e.ts);
    seen.last = Math.max(seen.last, e.ts);
    byRenderer.set(e.pid, seen);
  }
  let busiest = null;
  for (const seen of byRenderer.values()) {
    if (!busiest || seen.count > busiest.count) busiest = seen;
  }
  if (!busiest || busiest.count < 2) return NaN;
  return (busiest.count - 1) / ((busiest.last - busiest.first) / 1e6);
}

// Frames drawn and shown, paint round trips and processors busy over
// |measureSeconds| after |warmUpMs|; with |trace| also the frames the
// compositor presented.
async function measure(context, page, desc, measureSeconds, warmUpMs,
                       trace) {
  const {browser, host} = context;
  await page.evaluate(shownCounter(desc.drawn));
  await sleep(warmUpMs);
  const sample = `({now: performance.now(), drawn: ${desc.drawn},
    shown: window.benchShown.shown, trips: ${desc.trips},
    tripMs: ${desc.tripMs}})`;
  const roots = {host: host.process.pid, browser: browser.child.pid,
                 driver: process.pid};  // the driver alone: last
  const stopTrace = trace ?
    await browser.startTracing(kTraceCategories) : null;
  const a = await page.evaluate(sample);
  const cpuA = cpuSnapshot(roots);
  await sleep(measureSeconds * 1000);
  const b = await page.evaluate(sample);
  const cpuB = cpuSnapshot(roots);
  const events = stopTrace ? await stopTrace() : null;
  const elapsed = (b.now - a.now) / 1000;
  const trips = b.trips - a.trips;
  const busy = processorsBusy(cpuA, cpuB, elapsed);
  return {
    fps: (b.drawn - a.drawn) / elapsed,
    shownFps: (b.shown - a.shown) / elapsed,
    drawnPerShown: (b.drawn - a.drawn) / Math.max(1, b.shown - a.shown),
    presentedFps: events ? presentedFps(events) : NaN,
    rtt: trips > 0 ? (b.tripMs - a.tripMs) / trips : NaN,
    cores: (busy.total.host ?? 0) + (busy.total.browser ?? 0),
    busy,
    elapsed,
  };
}

// Opens |desc|'s page at |count| in a fresh 800x600 page, waits until it is
// ready and measures it.
async function runPage(context, desc, count, what,
                       {measureSeconds = seconds, warmUpMs = kWarmUpMs,
                        trace = false, readyTimeoutMs = 120000} = {}) {
  const page = await context.browser.newPage(800, 600);
  try {
    await page.goto(desc.url(count));
    await waitFor(page, desc.ready(count), what, readyTimeoutMs);
    return await measure(context, page, desc, measureSeconds, warmUpMs,
                         trace);
  } finally {
    await page.close();
  }
}

// ---- Reporting --------------------------------------------------------------

const f1 = (x) => Number.isFinite(x) ? x.toFixed(1) : "na";
const f2 = (x) => Number.isFinite(x) ? x.toFixed(2) : "na";

// The busiest kinds of process, e.g. "host/particle_module 0.98".
function busiest(busy, limit = 5) {
  return Object.entries(busy.byKind)
    .filter(([, cores]) => cores >= 0.005)
    .sort((x, y) => y[1] - x[1]).slice(0, limit)
    .map(([kind, cores]) => `${kind} ${cores.toFixed(2)}`).join(", ");
}

function report(name, r) {
  const rtt = Number.isNaN(r.rtt) ? "" : `, paint ${r.rtt.toFixed(2)} ms`;
  const presented = Number.isNaN(r.presentedFps) ? "" :
    ` (trace ${r.presentedFps.toFixed(1)})`;
  console.log(`${name.padEnd(30)} drawn ${f1(r.fps).padStart(6)}` +
              ` shown ${f1(r.shownFps).padStart(5)}${presented} fps,` +
              ` ${f2(r.drawnPerShown)} drawn/shown,` +
              ` ${r.cores.toFixed(2)} cores${rtt}`);
  console.log(`${"".padEnd(32)}${busiest(r.busy)}`);
}

// ---- The 60 fps search ------------------------------------------------------

async function searchMaxCount(context, desc, name, ceiling) {
  const deadline = Date.now() + kSearchBudgetMs;
  const probe = async (count) => {
    try {
      return (await runPage(context, desc, count, name, {
        measureSeconds: kProbeSeconds, warmUpMs: kProbeWarmUpMs,
        readyTimeoutMs: 60000,
      })).shownFps;
    } catch (e) {
      console.log(`    ${name} at ${count}: ${e.message.split("\n")[0]}`);
      return 0;
    }
  };
  const passes = async (count) => {
    let fps = await probe(count);
    if (fps < kTargetFps && fps >= kNearMissFps) {
      fps = Math.max(fps, await probe(count));
    }
    console.log(`    ${name} at ${count}: shown ${fps.toFixed(1)} fps`);
    return fps >= kTargetFps;
  };
  let pass = 0;
  let fail = Infinity;
  let count = kSearchStart;
  while (Date.now() < deadline) {
    if (await passes(count)) {
      pass = count;
      if (fail !== Infinity || count >= ceiling) break;
      count = Math.min(ceiling, count * 2);
    } else {
      fail = count;
      if (pass > 0 || count <= kSearchMin) break;
      count = Math.max(kSearchMin, Math.floor(count / 2));
    }
  }
  while (pass > 0 && fail !== Infinity &&
         (fail - pass) / pass > kSearchPrecision && Date.now() < deadline) {
    const middle = Math.round((pass + fail) / 2 / 1000) * 1000;
    if (await passes(middle)) pass = middle; else fail = middle;
  }
  const note = pass >= ceiling ? " (the search's ceiling)" :
    Date.now() >= deadline ? " (time budget spent)" : "";
  console.log(`  ${name}: largest count at ${kTargetFps} fps ${pass}${note}`);
  return pass;
}

// ---- The run ----------------------------------------------------------------

async function main() {
  const missing = chromiumMissing();
  if (missing) {
    console.error(`page_fps: ${missing}`);
    process.exit(1);
  }
  const host = await startHost(hostBinary, hostOptions);
  const best = {};      // the best run of each case, by frames drawn
  const bestShown = {};  // the best run of each case, by frames shown
  const last = {};      // the last round's run (never traced)
  const searched = {};
  let stream = null;
  let wasm = null;
  try {
    stream = await startFrameStreamServer();
    wasm = await startWasmPeers(path.resolve(hostBinary, "..", ".."));
    const pages = {
      page: particlePage(host.url),
      js: peerPage(`${stream.benchUrl}js_particles.html`),
      jsBytes: peerPage(`${stream.benchUrl}js_particles.html`, "&fade=bytes"),
      stream: streamPage(stream.url),
    };
    if (wasm?.single) pages.wasm = peerPage(wasm.single, "&workers=0");
    for (const k of wasm?.threads ? kWorkerCounts : []) {
      pages[`wasmMt${k}`] = peerPage(wasm.threads, `&workers=${k}`);
    }
    console.log(`page_fps: headless Chromium, 800x600, trails, SSE2, ` +
                `${seconds} s a case after ${kWarmUpMs / 1000} s of warm-up,` +
                ` ${os.availableParallelism()} processors`);
    if (!wasm) {
      console.log("wasm peers not built");
    } else {
      console.log(`wasm peers: ${wasm.single ? "SIMD" : "(SIMD not built)"}` +
                  `, ${wasm.threads ? "SIMD with " +
                    kWorkerCounts.join(", ") + " workers" :
                    "(threads not built)"}`);
    }
    const keep = (key, result) => {
      if (!best[key] || result.fps > best[key].fps) best[key] = result;
      if (!bestShown[key] || result.shownFps > bestShown[key].shownFps) {
        bestShown[key] = result;
      }
      last[key] = result;
    };
    const run = async (context, key, desc, count, name, trace) => {
      const result = await runPage(context, desc, count, name, {trace});
      report(`  ${name}`, result);
      keep(key, result);
    };
    // The WebAssembly cases at |count| that are built, the single-threaded
    // one first; |threads| false leaves out the threaded ones.
    const wasmCases = (label, count, threads = true) => [
      ...(pages.wasm ? [[`wasm_${label}`, pages.wasm, count,
                         `wasm SIMD, ${label}`]] : []),
      ...(threads && wasm?.threads ? kWorkerCounts : []).map((k) => [
        `wasm_mt${k}_${label}`, pages[`wasmMt${k}`], count,
        `wasm SIMD ${k} workers, ${label}`]),
    ];
    for (let round = 1; round <= kRounds; round++) {
      const trace = round === 1;
      for (const capped of [false, true]) {
        const browser = await launch(capped ? kCapped : kUncapped);
        const context = {browser, host};
        const tag = capped ? "capped_" : "";
        try {
          console.log(`round ${round}, frame-rate limit ` +
                      `${capped ? "on (60 Hz)" : "off"}:`);
          const cases = capped ? [
            ["page_1m", pages.page, 1000000, "particle page, 1m"],
            ["js_1m", pages.js, 1000000, "JavaScript page, 1m"],
            ["page_100k", pages.page, 100000, "particle page, 100k"],
            ...wasmCases("100k", 100000),
          ] : [
            ["page_100k", pages.page, 100000, "particle page, 100k"],
            ["js_100k", pages.js, 100000, "JavaScript page, 100k"],
            ["page_1m", pages.page, 1000000, "particle page, 1m"],
            ["js_1m", pages.js, 1000000, "JavaScript page, 1m"],
            ["stream", pages.stream, 0, "frame stream alone (floor)"],
            ["js_bytes_100k", pages.jsBytes, 100000,
             "JavaScript page, 100k, byte fade"],
            ...wasmCases("100k", 100000, false),
            ...wasmCases("1m", 1000000),
          ];
          for (const [key, desc, count, name] of cases) {
            await run(context, tag + key, desc, count, name, trace);
          }
        } finally {
          await browser.close();
        }
      }
    }
    console.log(`search, frame-rate limit on: the largest count showing ` +
                `${kTargetFps} fps (${kProbeSeconds} s probes):`);
    const browser = await launch(kCapped);
    try {
      const context = {browser, host};
      searched.page = await searchMaxCount(context, pages.page,
                                           "particle page", kSearchMaxPage);
      if (pages.wasm) {
        searched.wasm = await searchMaxCount(context, pages.wasm, "wasm SIMD",
                                             kSearchMaxPeer);
      }
      if (wasm?.threads) {
        let bestWorkers = 0;
        searched.wasmMt = 0;
        for (const k of kWorkerCounts) {
          const found = await searchMaxCount(
            context, pages[`wasmMt${k}`], `wasm SIMD ${k} workers`,
            kSearchMaxPeer);
          if (found > searched.wasmMt) {
            searched.wasmMt = found;
            bestWorkers = k;
          }
        }
        console.log(`  wasm SIMD with workers: best ${searched.wasmMt}` +
                    ` with ${bestWorkers} workers`);
      }
    } finally {
      await browser.close();
    }
    console.log(`best of ${kRounds} rounds (processors busy: last round):`);
  } finally {
    await stopHost(host);
    if (stream) await stream.close();
    if (wasm) await wasm.close();
  }

  const na = "na";
  const count = (n) => n === undefined ? na : String(n);
  const ratio = (a, b) => a === undefined || b === undefined || b === 0 ?
    na : (a / b).toFixed(2);
  // Our largest count at 60 fps against the count whose threaded store
  // floor fits one 60 Hz frame (PAGE_FPS_FLOOR_COUNT_60, from the kernel
  // benchmark): how close the page comes to what memory allows.
  const floorCount = Number(process.env.PAGE_FPS_FLOOR_COUNT_60);
  const floorRatio = (n) => Number.isFinite(floorCount) && floorCount > 0 ?
    ratio(n, floorCount) : na;
  // The best multi-worker run of a case, over the worker counts.
  const bestMt = (key, field) => {
    const runs = kWorkerCounts.map((k) => bestShown[`wasm_mt${k}_${key}`])
      .filter((r) => r !== undefined);
    return runs.length === 0 ? NaN : Math.max(...runs.map((r) => r[field]));
  };
  console.log(
    `reference stream_fps=${f1(best.stream.fps)}` +
    ` js_byte_fade_fps_100k=${f1(best.js_bytes_100k.fps)}` +
    ` stream_shown_fps=${f1(bestShown.stream.shownFps)}` +
    ` js_shown_fps_1m=${f1(bestShown.js_1m.shownFps)}` +
    ` wasm_shown_fps_1m=${f1(bestShown.wasm_1m?.shownFps)}` +
    ` capped_js_cores_1m=${f2(last.capped_js_1m.cores)}`);
  const extra = (process.env.PAGE_FPS_SUMMARY_EXTRA ?? "").trim();
  console.log(
    `summary page_fps_100k=${f1(best.page_100k.fps)}` +
    ` page_fps_1m=${f1(best.page_1m.fps)}` +
    ` js_fps_100k=${f1(best.js_100k.fps)}` +
    ` js_fps_1m=${f1(best.js_1m.fps)}` +
    ` page_vs_js_1m=${(best.page_1m.fps / best.js_1m.fps).toFixed(2)}` +
    ` capped_page_fps_1m=${f1(best.capped_page_1m.fps)}` +
    ` paint_rtt_ms_100k=${best.page_100k.rtt.toFixed(2)}` +
    ` max_count_60_page=${count(searched.page)}` +
    ` max_count_60_wasm=${count(searched.wasm)}` +
    ` max_count_60_wasm_mt=${count(searched.wasmMt)}` +
    ` count_vs_wasm=${ratio(searched.page, searched.wasm)}` +
    ` count_vs_wasm_mt=${ratio(searched.page, searched.wasmMt)}` +
    ` count_vs_floor=${floorRatio(searched.page)}` +
    ` capped_drawn_per_shown_100k=` +
    `${f2(last.capped_page_100k.drawnPerShown)}` +
    ` capped_cores_100k=${f2(last.capped_page_100k.cores)}` +
    ` wasm_capped_cores_100k=${f2(last.capped_wasm_100k?.cores)}` +
    ` shown_fps_100k=${f1(bestShown.page_100k.shownFps)}` +
    ` shown_fps_1m=${f1(bestShown.page_1m.shownFps)}` +
    ` wasm_mt_shown_fps_1m=${f1(bestMt("1m", "shownFps"))}` +
    (extra ? ` ${extra}` : ""));
}

main().catch((e) => {
  console.error(`page_fps: ${e.stack || e.message}`);
  process.exit(1);
});
