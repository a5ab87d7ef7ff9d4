// The browser part of bench/soak.sh: the particle page at 100,000 particles
// in headless Chromium (800x600, trails, SSE2) for a given time. Samples
// the frames drawn, VmRSS and open descriptors of vesk-host and of the
// page's module after the warm-up and at the end, and prints a summary.
//
//   node bench/soak_page.mjs HOST_BINARY SECONDS WARMUP_SECONDS
import fs from "node:fs";
import {
  chromiumMissing, launchChromium, startHost, stopHost,
} from "../host/browser_test/browser.mjs";

const hostBinary = process.argv[2];
const seconds = Number(process.argv[3] ?? 1800);
const warmup = Number(process.argv[4] ?? 60);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function rssKib(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
    return Number(/VmRSS:\s*(\d+)/.exec(status)[1]);
  } catch {
    return 0;
  }
}

function fdCount(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/fd`).length;
  } catch {
    return 0;
  }
}

async function main() {
  const missing = chromiumMissing();
  if (missing) {
    console.log(`soak: ${missing}; the page part is skipped`);
    return;
  }
  console.log(`soak: particle page in headless Chromium, 100000 particles, ` +
              `800x600, ${seconds} s (warm-up ${warmup} s)`);
  const host = await startHost(hostBinary);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({viewport: {width: 800, height: 600}});
    await page.goto(`${host.url}?count=100000&trails=1&kernel=sse2` +
                    `&flavour=x86-64&force=300`);
    const started = Date.now();
    while (!(await page.evaluate(() => window.particlePage &&
        window.particlePage.state === "running" &&
        window.particlePage.embed.framesDrawn > 2))) {
      if (Date.now() - started > 120000) throw new Error("the page never ran");
      await sleep(200);
    }
    const sample = async () => {
      const page_state = await page.evaluate(() => ({
        now: performance.now(), frames: window.particlePage.embed.framesDrawn,
        pid: window.particlePage.embed.pid,
        state: window.particlePage.state}));
      return {...page_state,
              hostRss: rssKib(host.process.pid), hostFds: fdCount(host.process.pid),
              moduleRss: rssKib(page_state.pid),
              moduleFds: fdCount(page_state.pid)};
    };
    await sleep(warmup * 1000);
    const a = await sample();
    await sleep(Math.max(0, seconds - warmup) * 1000);
    const b = await sample();
    const fps = (b.frames - a.frames) / ((b.now - a.now) / 1000);
    console.log(`summary soak_page seconds=${seconds} frames=${b.frames}` +
                ` fps_after_warmup=${fps.toFixed(1)} state=${b.state}` +
                ` same_module=${a.pid === b.pid ? "yes" : "no"}` +
                ` host_rss_kib=${a.hostRss}->${b.hostRss}` +
                ` module_rss_kib=${a.moduleRss}->${b.moduleRss}` +
                ` host_fds=${a.hostFds}->${b.hostFds}` +
                ` module_fds=${a.moduleFds}->${b.moduleFds}`);
  } finally {
    await browser.close();
    await stopHost(host);
  }
}

main().catch((e) => {
  console.error(`soak: ${e.stack || e.message}`);
  process.exit(1);
});
