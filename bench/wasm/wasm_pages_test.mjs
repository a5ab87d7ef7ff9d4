// Runs the WebAssembly particle pages in headless Chromium, served by
// server.mjs: each must be cross-origin isolated, report no error, keep
// drawing frames and show particles on its canvas, the threaded page with
// one and with several workers. Also checks that the server answers only
// its own files and sends the isolation headers. The bit-exactness of the
// step is wasm_particles_test.mjs's concern.
//
//   node wasm_pages_test.mjs WASM_DIR
// Exits 0 when every check passes, 1 when one fails, 77 (skipped) when
// Chromium is missing.
import assert from "node:assert/strict";
import {chromiumMissing, launch} from "../cdp_pipe.mjs";
import {startWasmPageServer} from "./server.mjs";

const kSkipStatus = 77;
const wasmDir = process.argv[2];
if (!wasmDir) {
  console.error("usage: node wasm_pages_test.mjs WASM_DIR");
  process.exit(2);
}
const missing = chromiumMissing();
if (missing) {
  console.log(`skipped: ${missing}`);
  process.exit(kSkipStatus);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function checkServer(url) {
  for (const file of ["particles.html", "particles_threads.html",
                      "particles_worker.mjs", "particles.wasm"]) {
    const response = await fetch(url + file);
    assert.equal(response.status, 200, file);
    assert.equal(response.headers.get("cross-origin-opener-policy"),
                 "same-origin", file);
    assert.equal(response.headers.get("cross-origin-embedder-policy"),
                 "require-corp", file);
  }
  for (const file of ["server.mjs", "../particle_reference.cc",
                      "%2e%2e/CMakeLists.txt", "wasm_particles_test.mjs",
                      "particles.o"]) {
    const response = await fetch(url + file);
    assert.equal(response.status, 404, `${file} is not served`);
  }
  console.log("ok server: its own files only, with the isolation headers");
}

// Opens |query|, waits for frames and checks the canvas.
async function checkPage(browser, url, query) {
  const page = await browser.newPage(800, 600);
  try {
    await page.goto(url + query);
    const deadline = Date.now() + 60000;
    let state;
    for (;;) {
      state = await page.evaluate(() => JSON.stringify(
        {...window.jsParticles, isolated: window.crossOriginIsolated}));
      state = JSON.parse(state);
      if (state.error) assert.fail(`${query}: ${state.error}`);
      if (state.framesDrawn > 5) break;
      if (Date.now() > deadline) assert.fail(`${query}: no frames`);
      await sleep(100);
    }
    assert.equal(state.isolated, true, `${query} is cross-origin isolated`);
    const before = state.framesDrawn;
    await sleep(500);
    const after = await page.evaluate(() => window.jsParticles.framesDrawn);
    assert.ok(after > before, `${query} keeps drawing`);
    // Particles are bright (every channel at least 127 when drawn), the
    // background black, so lit pixels mean particles reached the canvas.
    const lit = await page.evaluate(() => {
      const canvas = document.getElementById("view");
      const bytes = canvas.getContext("2d").getImageData(
        0, 0, canvas.width, canvas.height).data;
      let count = 0;
      for (let i = 0; i < bytes.length; i += 4) {
        if (bytes[i] + bytes[i + 1] + bytes[i + 2] > 0) count++;
      }
      return count;
    });
    assert.ok(lit > 100, `${query}: ${lit} lit pixels`);
    console.log(`ok ${query}: ${after} frames, ${lit} lit pixels`);
  } finally {
    await page.close();
  }
}

const server = await startWasmPageServer(wasmDir);
let failed = false;
let browser = null;
try {
  await checkServer(server.url);
  browser = await launch(["--disable-renderer-backgrounding",
                          "--disable-background-timer-throttling"]);
  for (const query of ["particles.html?count=1000",
                       "particles.html?count=20000&trails=0&force=-300",
                       "particles_threads.html?count=1000&workers=1",
                       "particles_threads.html?count=20001&workers=3",
                       "particles_threads.html?count=5000"]) {
    await checkPage(browser, server.url, query);
  }
} catch (e) {
  console.error(`FAIL ${e.message}`);
  failed = true;
} finally {
  if (browser) await browser.close();
  await server.close();
}
process.exit(failed ? 1 : 0);
