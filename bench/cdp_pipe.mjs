// A minimal DevTools client for the page benchmark: launches Debian's
// headless Chromium with --remote-debugging-pipe and only opens pages, sets
// their viewport, navigates, evaluates and records traces. It never enables
// the Network domain, so the browser does not report the pages' traffic to
// us (that reporting costs CPU the pages would otherwise get). Needs no npm
// package.
import {spawn} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {kChromium, kChromiumArgs} from "../host/browser_test/browser.mjs";

const kCallTimeoutMs = 60000;
const kCloseGraceMs = 5000;
const kStderrKeep = 1024;  // the end of its log, for errors

// null when /usr/bin/chromium can be run, else why not.
export function chromiumMissing() {
  try {
    fs.accessSync(kChromium, fs.constants.X_OK);
    return null;
  } catch (e) {
    return `${kChromium} is not installed`;
  }
}

class Browser {
  constructor(child, userDataDir) {
    this.child = child;
    this.userDataDir = userDataDir;
    this.nextId = 1;
    this.pending = new Map();  // id -> {resolve, reject, timer, method}
    this.listeners = new Set();  // (message) => void, for events
    this.exitError = null;
    this.stderrTail = "";
    let ended;
    this.exited = new Promise((resolve) => { ended = resolve; });
    // Should this script end without closing the browser.
    this.killOnExit = () => {
      if (!this.exitError) this.killGroup();
      fs.rmSync(this.userDataDir, {recursive: true, force: true});
    };
    process.once("exit", this.killOnExit);

    // Fails every call still waiting, and every later one.
    const end = (why) => {
      if (this.exitError) return;
      this.exitError = new Error(
        `chromium ${why}` + (this.stderrTail ? `:\n${this.stderrTail}` : ""));
      for (const call of this.pending.values()) {
        clearTimeout(call.timer);
        call.reject(this.exitError);
      }
      this.pending.clear();
      for (const listener of this.listeners) listener(null);
      ended();
    };
    child.once("exit", (code, signal) =>
      end(`exited (status ${code}, signal ${signal})`));
    child.once("error", (e) => end(`could not be run: ${e.message}`));

    child.stdio[2].setEncoding("utf8");
    child.stdio[2].on("data", (text) => {
      if (process.env.VESK_TEST_VERBOSE) process.stderr.write(text);
      const tail = (this.stderrTail + text).slice(-kStderrKeep);
      // Whole lines only.
      const cut = tail.length === kStderrKeep ? tail.indexOf("\n") + 1 : 0;
      this.stderrTail = tail.slice(cut);
    });
    this.toBrowser = child.stdio[3];
    this.toBrowser.on("error", () => {});  // a dead browser: see exit
    let buffered = [];
    const fromBrowser = child.stdio[4];
    fromBrowser.on("error", () => {});
    fromBrowser.on("data", (chunk) => {
      let start = 0;
      for (let end = chunk.indexOf(0); end >= 0;
           end = chunk.indexOf(0, start)) {
        buffered.push(chunk.subarray(start, end));
        this.dispatch(Buffer.concat(buffered).toString("utf8"));
        buffered = [];
        start = end + 1;
      }
      if (start < chunk.length) buffered.push(chunk.subarray(start));
    });
  }

  dispatch(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch (e) {
      return;  // not ours to fix; a call waiting on it times out
    }
    if (message.id === undefined) {
      for (const listener of this.listeners) listener(message);
      return;
    }
    const call = this.pending.get(message.id);
    if (!call) return;
    this.pending.delete(message.id);
    clearTimeout(call.timer);
    if (message.error) {
      call.reject(new Error(`${call.method}: ${message.error.message}`));
    } else {
      call.resolve(message.result ?? {});
    }
  }

  // Sends one command (to the browser, or to a page's |sessionId|) and
  // resolves with its result.
  send(method, params = {}, sessionId = undefined,
       timeoutMs = kCallTimeoutMs) {
    if (this.exitError) return Promise.reject(this.exitError);
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer within ${timeoutMs} ms`));
      }, timeoutMs);
      this.pending.set(id, {resolve, reject, timer, method});
      this.toBrowser.write(JSON.stringify(message) + "\0");
    });
  }

  // Resolves with the first event |method| of |sessionId|; rejects after
  // |timeoutMs| or when the browser exits.
  waitForEvent(method, sessionId, timeoutMs = kCallTimeoutMs) {
    let cancel;
    const promise = new Promise((resolve, reject) => {
      // Called with null when the browser has ended.
      const listener = (message) => {
        if (message === null) {
          cancel();
          reject(this.exitError);
        } else if (message.method === method &&
                   message.sessionId === sessionId) {
          cancel();
          resolve(message.params);
        }
      };
      const timer = setTimeout(() => {
        cancel();
        reject(new Error(`${method}: not seen within ${timeoutMs} ms`));
      }, timeoutMs);
      cancel = () => {
        clearTimeout(timer);
        this.listeners.delete(listener);
      };
      this.listeners.add(listener);
      if (this.exitError) listener(null);
    });
    return {promise, cancel};
  }

  // Starts recording a trace of |categories| and resolves with a function
  // that ends it and resolves with the recorded events. The events come
  // once the trace ends, so the recording sends nothing while it runs.
  async startTracing(categories) {
    const events = [];
    let complete;
    const completed = new Promise((resolve, reject) => {
      complete = (message) => message === null ?
        reject(this.exitError) : resolve();
    });
    completed.catch(() => {});  // reported by the stop function's await
    const listener = (message) => {
      if (message === null) {
        complete(null);
      } else if (message.method === "Tracing.dataCollected") {
        events.push(...message.params.value);
      } else if (message.method === "Tracing.tracingComplete") {
        complete(message);
      }
    };
    this.listeners.add(listener);
    try {
      await this.send("Tracing.start", {
        transferMode: "ReportEvents",
        traceConfig: {includedCategories: categories},
      });
    } catch (e) {
      this.listeners.delete(listener);
      throw e;
    }
    return async () => {
      let timer;
      try {
        await this.send("Tracing.end");
        await Promise.race([completed, new Promise((resolve, reject) => {
          timer = setTimeout(() => reject(new Error(
            `Tracing.tracingComplete: not seen within ${kCallTimeoutMs} ms`)),
          kCallTimeoutMs);
        })]);
      } finally {
        clearTimeout(timer);
        this.listeners.delete(listener);
      }
      return events;
    };
  }

  async newPage(width, height) {
    const {targetId} = await this.send("Target.createTarget",
                                       {url: "about:blank"});
    const page = new Page(this, targetId);
    try {
      const {sessionId} = await this.send("Target.attachToTarget",
                                          {targetId, flatten: true});
      page.sessionId = sessionId;
      await page.send("Emulation.setDeviceMetricsOverride",
                      {width, height, deviceScaleFactor: 1, mobile: false});
      await page.send("Page.enable");
    } catch (e) {
      await page.close().catch(() => {});
      throw e;
    }
    return page;
  }

  // SIGKILL to the browser and the helper processes it started.
  killGroup() {
    if (this.child.pid === undefined) return;
    try {
      process.kill(-this.child.pid, "SIGKILL");
    } catch (e) {
      // all gone already
    }
  }

  // Asks the browser to close, kills it if it has not ended after a grace
  // period, then kills any helper it left (they would still hold the
  // profile) and removes its profile.
  async close() {
    if (!this.exitError) {
      this.send("Browser.close", {}, undefined, kCloseGraceMs)
        .catch(() => {});
      const timer = setTimeout(() => this.killGroup(), kCloseGraceMs);
      await this.exited;
      clearTimeout(timer);
    }
    this.killGroup();
    process.removeListener("exit", this.killOnExit);
    fs.rmSync(this.userDataDir, {recursive: true, force: true});
  }
}

class Page {
  constructor(browser, targetId) {
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = null;
  }

  send(method, params = {}, timeoutMs = kCallTimeoutMs) {
    return this.browser.send(method, params, this.sessionId, timeoutMs);
  }

  // Navigates to |url| and waits for its load event.
  async goto(url, timeoutMs = kCallTimeoutMs) {
    const loaded = this.browser.waitForEvent("Page.loadEventFired",
                                             this.sessionId, timeoutMs);
    loaded.promise.catch(() => {});  // reported by the await below
    try {
      const result = await this.send("Page.navigate", {url}, timeoutMs);
      if (result.errorText) {
        throw new Error(`navigating to ${url}: ${result.errorText}`);
      }
      await loaded.promise;
    } catch (e) {
      loaded.cancel();
      throw e;
    }
  }

  // The value of |fnOrExpression| in the page: a function is called with no
  // arguments, a string evaluated as it is; a promise is awaited.
  async evaluate(fnOrExpression) {
    const expression = typeof fnOrExpression === "function" ?
      `(${fnOrExpression})()` : String(fnOrExpression);
    const {result, exceptionDetails} = await this.send("Runtime.evaluate", {
      expression, returnByValue: true, awaitPromise: true,
    });
    if (exceptionDetails) {
      const what = exceptionDetails.exception?.description ??
        exceptionDetails.text;
      throw new Error(`evaluate: ${what}`);
    }
    return result.value;
  }

  async close() {
    await this.browser.send("Target.closeTarget", {targetId: this.targetId});
  }
}

// Starts a fresh browser with its own temporary profile; |extraArgs| go
// after the shared switches.
export async function launch(extraArgs = []) {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "vesk-cdp-"));
  const args = [
    "--headless", "--remote-debugging-pipe", ...kChromiumArgs,
    `--user-data-dir=${userDataDir}`, ...extraArgs,
  ];
  let child;
  try {
    // Its own process group, so that a browser that will not close can be
    // killed along with its helper processes.
    child = spawn(kChromium, args, {
      detached: true, stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"],
    });
  } catch (e) {
    fs.rmSync(userDataDir, {recursive: true, force: true});
    throw e;
  }
  const browser = new Browser(child, userDataDir);
  try {
    await browser.send("Browser.getVersion");
  } catch (e) {
    await browser.close();
    throw e;
  }
  return browser;
}
