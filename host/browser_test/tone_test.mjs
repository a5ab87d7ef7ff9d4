// End-to-end test of the tone page in headless Chromium against a real
// vesk-host and real tone modules: a click on Play makes the page's audio
// graph receive and play the module's sine at the frequency the page set,
// the page shows the address the module read through the window object,
// and the module loads its settings file from the web folder (and is
// refused one outside it). The page says what goes wrong (a module that
// cannot start, one that ends, a call that fails) and fits phone-sized
// windows.
//
//   node tone_test.mjs --host build/bin/vesk-host
//                      [--exiting-module build/bin/hostile_module]
//   node tone_test.mjs --url http://127.0.0.1:8080/     (a running host)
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
  const args = {host: null, url: null, "exiting-module": null};
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i].replace(/^--/, "");
    if (!(key in args) || i + 1 >= argv.length) {
      console.error("usage: tone_test.mjs --host PATH | --url URL " +
                    "[--exiting-module PATH]");
      process.exit(2);
    }
    args[key] = argv[++i];
  }
  if (!args.host === !args.url) {
    console.error("tone_test.mjs: give exactly one of --host and --url");
    process.exit(2);
  }
  return args;
}


// The tone page's view of its module, refreshed first.
async function moduleState(page) {
  return page.evaluate(async () => {
    await window.tonePage.refresh();
    return window.tonePage.module;
  });
}

// Reads the module's state until |probe| of it is truthy; returns that.
async function waitForModule(page, probe, what, timeoutMs = 30000) {
  const start = Date.now();
  for (;;) {
    const value = probe(await moduleState(page));
    if (value) return value;
    if (Date.now() - start > timeoutMs) {
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    }
    await sleep(50);
  }
}

const kFrequency = 880;
// How far the page's zero-crossing estimate may be from the set frequency.
const kFrequencyTolerance = 0.03;

// What the embed's audio reports: what the page received from the host and
// what the worklet played.
const audioNow = () => {
  const embed = window.tonePage.embed;
  const audio = embed ? embed.audio : null;
  return audio ? JSON.parse(JSON.stringify(audio)) : null;
};

// Plays the tone by a click and checks what the audio graph gets, then
// stops it by a click. |flavour| names the module for the messages.
async function playAndStop(page, flavour) {
  const before = await page.evaluate(audioNow);
  const receivedBefore = before ? before.receivedFrames : 0;
  await page.click("#play");
  await waitForModule(page, (m) => m.status === "playing",
                      `${flavour}: status playing`);
  check(true, `${flavour}: a click on Play starts playback`);
  // A report of the worklet that shows the sine: samples arrived since the
  // click, the output is not silent, and its crossings give the frequency.
  let last = null;
  let audible = null;
  try {
    audible = await waitFor(page, ([from, f, tolerance]) => {
      const embed = window.tonePage.embed;
      const audio = embed ? embed.audio : null;
      const graph = audio ? audio.graph : null;
      window.toneTestLast = audio ? JSON.parse(JSON.stringify(audio)) : null;
      if (!graph || audio.receivedFrames <= from) return null;
      if (!(graph.rms > 0.05) ||
          Math.abs(graph.frequency - f) > f * tolerance ||
          Math.abs(audio.frequency - f) > f * tolerance) {
        return null;
      }
      return window.toneTestLast;
    }, [receivedBefore, kFrequency, kFrequencyTolerance],
    `${flavour}: the audio graph to play ${kFrequency} Hz`);
  } catch (e) {
    last = await page.evaluate(() => window.toneTestLast);
    check(false, `${flavour}: the audio graph plays the tone`,
          `${e.message}; last report ${JSON.stringify(last)}`);
    await page.click("#stop");
    return;
  }
  const graph = audible.graph;
  check(audible.sampleRate === 44100,
        `${flavour}: the module's stream is 44100 Hz`,
        String(audible.sampleRate));
  check(audible.contextState === "running",
        `${flavour}: the page's audio context runs after the click`,
        audible.contextState);
  check(Math.abs(audible.frequency - kFrequency) <=
          kFrequency * kFrequencyTolerance,
        `${flavour}: the samples received are a ${kFrequency} Hz tone`,
        `${audible.frequency.toFixed(1)} Hz, rms ${audible.rms.toFixed(3)}`);
  check(Math.abs(graph.frequency - kFrequency) <=
          kFrequency * kFrequencyTolerance && graph.rms > 0.05,
        `${flavour}: the audio graph plays it`,
        `${graph.frequency.toFixed(1)} Hz, rms ${graph.rms.toFixed(3)}, ` +
        `${graph.underruns} underruns`);
  console.log(`      ${flavour}: received ${audible.frequency.toFixed(1)} Hz ` +
              `rms ${audible.rms.toFixed(3)}; played ` +
              `${graph.frequency.toFixed(1)} Hz rms ${graph.rms.toFixed(3)} ` +
              `at ${graph.sampleRate} Hz`);

  await page.click("#stop");
  await waitForModule(page, (m) => m.status === "idle",
                      `${flavour}: status idle after Stop`);
  // Once the host stopped the stream the graph runs dry and falls silent.
  await waitFor(page, () => {
    const audio = window.tonePage.embed.audio;
    return audio && audio.graph && audio.graph.rms === 0;
  }, null, `${flavour}: silence after Stop`);
  check(true, `${flavour}: a click on Stop silences the page`);
}

async function testTonePage(page, baseUrl, i386Built) {
  await page.goto(`${baseUrl}tone.html?frequency=${kFrequency}&volume=0.5`);
  await waitFor(page, () => window.tonePage &&
    window.tonePage.state === "running" &&
    window.tonePage.module.pageLocation !== null, null,
  "the tone module to start");
  const start = await moduleState(page);
  check(start.frequency === kFrequency && start.volume === 0.5,
        "the page hands the module the frequency and volume of its URL",
        `${start.frequency} Hz, volume ${start.volume}`);
  check(start.status === "idle" && start.loaded === false,
        "the module starts idle with no settings loaded",
        `${start.status}, loaded ${start.loaded}`);
  const href = await page.evaluate(() => location.href);
  check(start.pageLocation === href,
        "the module reads the page's location.href through the window object",
        `${start.pageLocation} vs ${href}`);
  check(await page.textContent("#page-location") === href,
        "the page shows the location the module read");

  await playAndStop(page, "x86-64");

  // A file outside the web folder is refused; the page shows the error.
  await page.fill("#settings-url", "/%2e%2e/README.md");
  await page.click("#load");
  const refused = await waitForModule(
    page, (m) => String(m.status).startsWith("error:") && m,
    "the refused load's error");
  check(refused.loaded === false && refused.settingsText === "",
        "a URL outside the web folder is refused and loads nothing",
        `${refused.status}, loaded ${refused.loaded}`);
  check((await page.textContent("#module-status")).startsWith("error:"),
        "the page shows the refusal");

  // The settings file: its bytes, and the values it sets.
  const file = await page.evaluate(async () =>
    (await fetch("tone-settings.txt")).text());
  await page.fill("#settings-url", "tone-settings.txt");
  await page.click("#load");
  const frequency = Number(/^frequency=(.*)$/m.exec(file)[1]);
  const volume = Number(/^volume=(.*)$/m.exec(file)[1]);
  // The page reads the properties side by side, so one reading may see
  // "loaded" before the values it applied: wait for all of them.
  const loaded = await waitForModule(page, (m) => m.loaded === true &&
    m.frequency === frequency && m.volume === volume && m, "the settings to load");
  check(loaded.settingsText === file,
        "the module loads tone-settings.txt byte for byte",
        JSON.stringify(loaded.settingsText));
  check(loaded.frequency === frequency && loaded.volume === volume &&
        loaded.status === "idle",
        "the settings file sets frequency and volume",
        `${loaded.frequency} Hz, volume ${loaded.volume}, ${loaded.status}`);
  check(await page.textContent("#module-loaded") === "yes",
        "the page shows the settings loaded");

  if (!i386Built) {
    console.log("      (tone_module_i386 is not built: its flavour is " +
                "not tried)");
    return;
  }
  // The 32-bit flavour: a fresh module, with the frequency of the URL.
  await page.selectOption("#flavour", "i386");
  await waitFor(page, () => window.tonePage.state === "running" &&
    window.tonePage.embed.module === "tone_i386" &&
    window.tonePage.module.pageLocation !== null, null, "the i386 module");
  const i386 = await waitForModule(page, (m) =>
    m.frequency === kFrequency && m.pageLocation === href && m,
    "the i386 module's frequency and location");
  check(i386.frequency === kFrequency && i386.pageLocation === href,
        "the i386 flavour gets the frequency and reads the location",
        `${i386.frequency} Hz, ${i386.pageLocation}`);
  await playAndStop(page, "i386");
}

// What the tone page shows: its state, the box over it (null while
// hidden) and the failed call below its state (null while hidden).
const pageShows = () => {
  const box = document.getElementById("status");
  const callError = document.getElementById("call-error");
  return {
    state: window.tonePage.state,
    status: box.hidden ? null :
      document.getElementById("status-text").textContent,
    detail: document.getElementById("status-detail").textContent,
    callError: callError.hidden ? null : callError.textContent,
  };
};

// Loads |url| of the tone page and waits until the page function |probe|
// holds; resolves with what the page shows then.
async function loadUntil(page, url, probe, what) {
  await page.goto(url);
  await waitFor(page, probe, null, what, 30000, pageShows);
  return page.evaluate(pageShows);
}

const stateIs = {
  running: () => window.tonePage && window.tonePage.state === "running",
  failed: () => window.tonePage && window.tonePage.state === "failed",
};

// Whatever goes wrong with the module is on the page: a module the host
// does not offer, one that ends at its start, one whose calls fail, one
// killed later (which Restart brings back).
async function testFailures(page, baseUrl, exiting) {
  const unknown = await loadUntil(page,
    `${baseUrl}tone.html?module=no_such_module`,
    stateIs.failed, "module=no_such_module to fail");
  check(unknown.status === 'The module "no_such_module" could not start.' &&
        /offers no module "no_such_module"/.test(unknown.detail),
        "module=NAME of a module the host does not offer: the page says so",
        JSON.stringify(unknown));

  if (exiting) {
    const ended = await loadUntil(page,
      `${baseUrl}tone.html?module=exitsatstart`,
      stateIs.failed, "module=exitsatstart to fail");
    check(/"exitsatstart" could not start/.test(ended.status) &&
          /status 3/.test(ended.detail),
          "a module that exits at its start: the page says so, with its " +
          "exit status", JSON.stringify(ended));
  } else {
    console.log("skip  a module that exits at its start: no --exiting-module");
  }

  // The particle module has none of the tone module's properties: reading
  // them fails, and the page says so below the state.
  const refused = await loadUntil(page, `${baseUrl}tone.html?module=particle`,
    () => !document.getElementById("call-error").hidden,
    "the failed read to be shown");
  check(refused.state === "running" && refused.status === null &&
        /^reading the module's state failed: .*does not exist/.test(
          refused.callError),
        "a call the module fails is shown on the page",
        JSON.stringify(refused));

  // The module is killed: the page says so and restarts it.
  await loadUntil(page, `${baseUrl}tone.html`, stateIs.running,
                  "the tone module to start");
  const victim = await page.evaluate(() => window.tonePage.embed.pid);
  process.kill(victim, "SIGKILL");
  await waitFor(page, () => window.tonePage.state === "ended", null,
                "the page to notice the module's end");
  const killed = await page.evaluate(pageShows);
  check(/^The tone module was killed by signal 9/.test(killed.status) &&
        await page.isVisible("#restart"),
        "a module that ends later: the page says how and offers a restart",
        JSON.stringify(killed));
  await page.click("#restart");
  await waitFor(page, (pid) => window.tonePage.state === "running" &&
    window.tonePage.embed.pid !== pid &&
    document.getElementById("status").hidden, victim,
  "the restarted tone module");
  check(true, "Restart brings the killed tone module back");
}

// On phone-sized windows, upright and on their side, the panel stays inside
// the window (scrolling within itself when it is taller), its rows wrap,
// and every control is reachable; so is the box over the page.
async function testSmallWindows(page, baseUrl) {
  const panel = {box: "#tone-panel",
                 items: "h1, button, input, select, output, label, dt, dd",
                 reach: true};
  const box = {box: "#status", items: "p, button", reach: true};
  for (const [width, height] of kSmallWindows) {
    const size = `${width}x${height}`;
    await page.setViewportSize({width, height});
    await loadUntil(page, `${baseUrl}tone.html`, stateIs.running,
                    `${size}: the tone module`);
    // The longest state it shows: a settings file read.
    await page.click("#load");
    await waitForModule(page, (m) => m.loaded === true,
                        `${size}: the settings to load`);
    const running = await layoutProblems(page, [panel]);
    check(running.length === 0,
          `${size}: the tone panel and every control lie inside the window ` +
          `and can be reached`, running.join("; "));

    await loadUntil(page,
      `${baseUrl}tone.html?module=no_such_module_with_a_long_name`,
      stateIs.failed, `${size}: the failed start`);
    const failed = await layoutProblems(page, [box]);
    check(failed.length === 0,
          `${size}: the box over the page, its text and Restart fit the ` +
          `window`, failed.join("; "));
  }
  await page.setViewportSize({width: 800, height: 600});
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
    const hostArgs = args["exiting-module"] ?
      ["--module", `exitsatstart=${args["exiting-module"]}`] : [];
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
      if (m.type() === "error") {
        problems.push(`console error: ${m.text()}`);
        console.log(`page console: ${m.text()}`);
      }
    });
    // The host offers the i386 flavour by name whether or not it is built.
    const i386Built = !args.host || fs.existsSync(
      path.join(path.dirname(args.host), "tone_module_i386"));
    await testTonePage(page, baseUrl, i386Built);
    await testFailures(page, baseUrl, args.host ?
      args["exiting-module"] !== null :
      (await page.evaluate(() => Vesk.modules())).includes("exitsatstart"));
    await testSmallWindows(page, baseUrl);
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
