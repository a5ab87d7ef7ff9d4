// Shared by the browser tests and the page benchmark: starts vesk-host on a
// free port and launches Debian's headless Chromium through playwright-core
// (never a downloaded browser); the tests' common steps.
import {spawn} from "node:child_process";
import fs from "node:fs";
import {createRequire} from "node:module";
import path from "node:path";
import {fileURLToPath} from "node:url";

import {check} from "./checks.mjs";

export const kChromium = "/usr/bin/chromium";
export const kSkipStatus = 77;

const here = path.dirname(fileURLToPath(import.meta.url));

// playwright-core from this directory's node_modules, or null when it is
// not installed (scripts/install-deps.sh installs it).
export function loadPlaywright() {
  const require = createRequire(path.join(here, "package.json"));
  try {
    return require("playwright-core");
  } catch (e) {
    return null;
  }
}

export function chromiumMissing() {
  if (!fs.existsSync(kChromium)) return `${kChromium} is not installed`;
  if (loadPlaywright() === null) {
    return "playwright-core is not installed in host/browser_test " +
      "(run scripts/install-deps.sh)";
  }
  return null;
}

export const kChromiumArgs = [
  "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update",
  "--disable-sync",
];

// A fresh browser with its own temporary profile.
export async function launchChromium(extraArgs = []) {
  const {chromium} = loadPlaywright();
  return chromium.launch({
    executablePath: kChromium,
    headless: true,
    args: [...kChromiumArgs, ...extraArgs],
  });
}

// Starts |hostPath| --port 0 and resolves with {process, url} once it prints
// the address it serves. Rejects if it exits first or stays silent.
// |spawnOptions| may give the host's cwd and env (for a script that execs
// vesk-host and passes its arguments on).
export function startHost(hostPath, extraArgs = [], timeoutMs = 30000,
                          spawnOptions = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(hostPath, ["--port", "0", ...extraArgs],
                        {...spawnOptions, stdio: ["ignore", "pipe", "pipe"]});
    let seen = "";
    let done = false;
    const timer = setTimeout(() => finish(new Error(
      `vesk-host printed no address within ${timeoutMs} ms:\n${seen}`)),
      timeoutMs);
    function finish(error, url) {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (error) {
        child.kill("SIGKILL");
        reject(error);
      } else {
        resolve({process: child, url});
      }
    }
    const watch = (stream, echo) => {
      stream.setEncoding("utf8");
      stream.on("data", (text) => {
        if (process.env.VESK_TEST_VERBOSE || done) echo.write(text);
        if (done) return;
        seen += text;
        const match = /vesk-host: serving (http:\/\/[^\s]+\/)/.exec(seen);
        if (match) finish(null, match[1]);
      });
    };
    watch(child.stdout, process.stdout);
    watch(child.stderr, process.stderr);
    child.on("error", (e) => finish(e));
    child.on("exit", (code, signal) => finish(new Error(
      `vesk-host ended before serving (status ${code}, signal ${signal}):\n` +
      seen)));
  });
}

// Stops the host with SIGTERM (SIGKILL after |graceMs|); resolves with its
// exit status.
export function stopHost(host, graceMs = 5000) {
  return new Promise((resolve) => {
    const child = host.process;
    if (child.exitCode !== null || child.signalCode !== null) {
      resolve({code: child.exitCode, signal: child.signalCode});
      return;
    }
    const timer = setTimeout(() => child.kill("SIGKILL"), graceMs);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({code, signal});
    });
    child.kill("SIGTERM");
  });
}

// The command line's `--NAME VALUE` pairs for |names|, each required; exits
// with status 2 and |usage| when one is missing.
export function requiredArgs(argv, names, usage) {
  const args = Object.fromEntries(names.map((name) => [name, null]));
  for (let i = 0; i + 1 < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, "");
    if (!(key in args)) break;
    args[key] = argv[i + 1];
  }
  if (names.some((name) => !args[name])) {
    console.error(`usage: ${usage}`);
    process.exit(2);
  }
  return args;
}

// Ends the process as skipped when Chromium or playwright-core is missing.
export function exitUnlessChromium() {
  const missing = chromiumMissing();
  if (missing) {
    console.log(`SKIPPED: the browser test needs Chromium: ${missing}`);
    process.exit(kSkipStatus);
  }
}

// Keeps |page|'s uncaught exceptions and console errors in |problems|.
export function collectPageErrors(page, problems) {
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`page console: ${m.text()}`);
  });
}

// Closes |browser| and stops |host|, checking that the host exits 0.
export async function closeBrowserAndHost(browser, host) {
  await browser.close();
  const end = await stopHost(host);
  check(end.code === 0, "vesk-host exits 0 on SIGTERM",
        `status ${end.code}, signal ${end.signal}`);
}
