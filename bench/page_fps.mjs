// Frames per second of the particle page (the module through vesk-host and
// vesk.js) against a plain JavaScript page doing the same step, both in
// headless Chromium at 800x600 with trails and the SSE2 kernel. Frames are
// those actually put on the canvas. Chromium is driven through
// bench/cdp_pipe.mjs, which reports none of the pages' network traffic to
// this script. Run through bench/page_fps.sh.
//
// Two reference figures come with it, printed on the line before the
// summary: the floor of the frame path (bench/frame_stream_server.mjs: frames
// already made, streamed to a page that draws them as vesk.js does, with no
// module and no host) and the JavaScript page with the plain per-byte fade
// instead of its fade tables, at 100k.
//
//   node bench/page_fps.mjs HOST_BINARY [SECONDS [HOST_OPTION...]]
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";
import {startHost, stopHost} from "../host/browser_test/browser.mjs";
import {chromiumMissing, launch} from "./cdp_pipe.mjs";
import {startFrameStreamServer} from "./frame_stream_server.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const hostBinary = process.argv[2];
const seconds = Math.max(5, Number(process.argv[3] ?? 5));
const hostOptions = process.argv.slice(4);
const jsPage = pathToFileURL(path.join(here, "js_particles.html")).href;
// Each case runs this many times, in turns with the others; the best run
// counts (either page's speed swings from run to run on a shared machine,
// the JavaScript page's at 1M by up to 1.8x).
const kRounds = 2;
// Neither page is throttled as a background page.
const kForeground = [
  "--disable-renderer-backgrounding", "--disable-background-timer-throttling",
  "--disable-backgrounding-occluded-windows",
];
const kUncapped = [
  ...kForeground, "--disable-frame-rate-limit", "--disable-gpu-vsync",
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(page, probe, what, timeoutMs = 120000) {
  const start = Date.now();
  while (!(await page.evaluate(probe))) {
    if (Date.now() - start > timeoutMs) throw new Error(`timeout: ${what}`);
    await sleep(100);
  }
}

// Frames drawn (and paint round trips) over |seconds| after a warm-up.
async function measure(page, sample) {
  await sleep(1500);
  const a = await page.evaluate(sample);
  await sleep(seconds * 1000);
  const b = await page.evaluate(sample);
  const elapsed = (b.now - a.now) / 1000;
  const fps = (b.frames - a.frames) / elapsed;
  const trips = b.trips - a.trips;
  const rtt = trips > 0 ? (b.tripMs - a.tripMs) / trips : NaN;
  return {fps, rtt, elapsed};
}

const sampleModulePage = () => {
  const embed = window.particlePage.embed;
  return {now: performance.now(), frames: embed.framesDrawn,
          trips: embed.paintRoundTrips, tripMs: embed.paintRoundTripTotalMs};
};
const sampleJsPage = () => ({now: performance.now(),
                             frames: window.jsParticles.framesDrawn,
                             trips: 0, tripMs: 0});

const sampleStreamPage = () => ({now: performance.now(),
                                 frames: window.frameStream.framesDrawn,
                                 trips: 0, tripMs: 0});

// Opens |url| in a fresh 800x600 page, waits until |ready| holds in it and
// measures it with |sample|.
async function runPage(browser, url, ready, sample, what) {
  const page = await browser.newPage(800, 600);
  try {
    await page.goto(url);
    await waitFor(page, ready, what);
    return await measure(page, sample);
  } finally {
    await page.close();
  }
}

const runModulePage = (browser, baseUrl, count) => runPage(
  browser,
  `${baseUrl}?count=${count}&trails=1&kernel=sse2&flavour=x86-64&force=300`,
  () => window.particlePage && window.particlePage.state === "running" &&
    window.particlePage.initialised > 0 &&
    window.particlePage.embed.framesDrawn > 2,
  sampleModulePage, "the particle page");

const runJsPage = (browser, count, fade = "tables") => runPage(
  browser, `${jsPage}?count=${count}&trails=1&force=300&fade=${fade}`,
  () => window.jsParticles && window.jsParticles.framesDrawn > 2,
  sampleJsPage, "the JavaScript page");

const runStreamPage = (browser, url) => runPage(
  browser, url,
  () => {
    if (window.frameStream && window.frameStream.error) {
      throw new Error(window.frameStream.error);
    }
    return window.frameStream && window.frameStream.framesDrawn > 2;
  },
  sampleStreamPage, "the frame stream page");

function report(name, result) {
  const rtt = Number.isNaN(result.rtt) ? "" :
    `, paint round trip ${result.rtt.toFixed(2)} ms`;
  console.log(`${name.padEnd(34)} ${result.fps.toFixed(1).padStart(7)} fps` +
              ` over ${result.elapsed.toFixed(1)} s${rtt}`);
}

async function main() {
  const missing = chromiumMissing();
  if (missing) {
    console.error(`page_fps: ${missing}`);
    process.exit(1);
  }
  const host = await startHost(hostBinary, hostOptions);
  const results = {};
  let stream = null;
  try {
    stream = await startFrameStreamServer();
    console.log(`page_fps: headless Chromium, 800x600, trails, SSE2, ` +
                `${seconds} s a case after 1.5 s of warm-up`);
    // Keeps the best run of |key|.
    const keep = (key, result) => {
      if (!results[key] || result.fps > results[key].fps) results[key] = result;
    };
    for (let round = 1; round <= kRounds; round++) {
      let browser = await launch(kUncapped);
      try {
        console.log(`round ${round}, frame-rate limit off:`);
        for (const [label, count] of [["100k", 100000], ["1m", 1000000]]) {
          const page = await runModulePage(browser, host.url, count);
          report(`  particle page, ${label}`, page);
          keep(`page_${label}`, page);
          const js = await runJsPage(browser, count);
          report(`  JavaScript page, ${label}`, js);
          keep(`js_${label}`, js);
        }
        const floor = await runStreamPage(browser, stream.url);
        report("  frame stream alone (floor)", floor);
        keep("stream", floor);
        const plain = await runJsPage(browser, 100000, "bytes");
        report("  JavaScript page, 100k, byte fade", plain);
        keep("js_bytes_100k", plain);
      } finally {
        await browser.close();
      }
      browser = await launch(kForeground);
      try {
        console.log(`round ${round}, frame-rate limit on:`);
        const page = await runModulePage(browser, host.url, 1000000);
        report("  particle page, 1m", page);
        keep("capped_page_1m", page);
        const js = await runJsPage(browser, 1000000);
        report("  JavaScript page, 1m", js);
        keep("capped_js_1m", js);
      } finally {
        await browser.close();
      }
    }
    console.log(`best of ${kRounds} rounds:`);
  } finally {
    await stopHost(host);
    if (stream) await stream.close();
  }
  const f = (x) => x.toFixed(1);
  console.log(
    `reference stream_fps=${f(results.stream.fps)}` +
    ` js_byte_fade_fps_100k=${f(results.js_bytes_100k.fps)}`);
  console.log(
    `summary page_fps_100k=${f(results.page_100k.fps)}` +
    ` page_fps_1m=${f(results.page_1m.fps)}` +
    ` js_fps_100k=${f(results.js_100k.fps)}` +
    ` js_fps_1m=${f(results.js_1m.fps)}` +
    ` page_vs_js_1m=${(results.page_1m.fps / results.js_1m.fps).toFixed(2)}` +
    ` capped_page_fps_1m=${f(results.capped_page_1m.fps)}` +
    ` paint_rtt_ms_100k=${results.page_100k.rtt.toFixed(2)}`);
}

main().catch((e) => {
  console.error(`page_fps: ${e.stack || e.message}`);
  process.exit(1);
});
