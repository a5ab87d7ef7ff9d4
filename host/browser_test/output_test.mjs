// End-to-end test of a module's output and its restart on a rebuild in
// headless Chromium: vesk-host --watch serving a page that embeds the page
// object test module (a copy in a temporary folder). The module's lines
// reach embed.onoutput, and the console without a handler; replacing the
// module's file restarts the embed in place, and embed.onrestart sees the
// new module's object working.
//
//   node output_test.mjs --host build/bin/vesk-host
//                        --page-object-module build/bin/page_object_test_module
//
// Exits 0 when every check passes, 1 when one fails, 77 (skipped) when
// Chromium or playwright-core is missing.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  closeBrowserAndHost, exitUnlessChromium, launchChromium, requiredArgs,
  startHost,
} from "./browser.mjs";
import {check, finishChecks, waitFor} from "./checks.mjs";

// Puts a copy of |from| at |to| as a new file, the way a build's output
// often lands (written beside it, then renamed over it).
function installCopy(from, to) {
  const part = `${to}.part`;
  fs.copyFileSync(from, part);
  fs.chmodSync(part, 0o755);
  fs.renameSync(part, to);
}

async function testOutput(page, consoleLines) {
  const r = await page.evaluate(async () => {
    const embed = await Vesk.embed(document.getElementById("box"),
                                   "pagetest");
    window.testEmbed = embed;
    const heard = [];
    embed.onoutput = (line) => heard.push(line);
    await embed.object.call("print", "stdout", "hello \u001b[2J page");
    await embed.object.call("print", "stderr", "careful");
    const start = Date.now();
    while (heard.length < 2 && Date.now() - start < 10000) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    embed.onoutput = null;
    await embed.object.call("print", "stdout", "to the console");
    await embed.object.call("print", "stderr", "a console warning");
    return {heard, pid: embed.pid};
  });
  check(JSON.stringify(r.heard[0]) ===
        JSON.stringify({stream: "stdout", text: "hello \\x1b[2J page"}),
        "a module's standard output line reaches onoutput, escaped",
        JSON.stringify(r.heard));
  check(JSON.stringify(r.heard[1]) ===
        JSON.stringify({stream: "stderr", text: "careful"}),
        "a module's standard error line reaches onoutput",
        JSON.stringify(r.heard));
  const logged = `[pagetest ${r.pid}] to the console`;
  const warned = `[pagetest ${r.pid}] a console warning`;
  const start = Date.now();
  const seen = (type, text) =>
    consoleLines.some((m) => m.type === type && m.text === text);
  while ((!seen("log", logged) || !seen("warning", warned)) &&
         Date.now() - start < 10000) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  check(seen("log", logged),
        "without a handler standard output goes to console.log",
        JSON.stringify(consoleLines.slice(-4)));
  check(seen("warning", warned),
        "without a handler standard error goes to console.warn",
        JSON.stringify(consoleLines.slice(-4)));
  return r.pid;
}

// An embed whose module ended, then closed by the page, is gone from the
// host too: a rebuild restarts only the open one. The focused view's
// module is told of the focus again after its restart.
async function testRestart(page, modulePath, copyFrom, firstPid, hostErr) {
  const before = await page.evaluate(async () => {
    const ended = await Vesk.embed(document.getElementById("box2"),
                                   "pagetest");
    const exited = new Promise((resolve) => { ended.onexit = resolve; });
    ended.object.call("exit", 3).catch(() => {});
    await exited;
    ended.close();
    window.testRestarts = [];
    const embed = window.testEmbed;
    embed.canvas.focus();
    const start = Date.now();
    while ((embed.inputSent === 0 || embed.inputAnswered < embed.inputSent) &&
           Date.now() - start < 10000) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    embed.onexit = (report) => window.testRestarts.push({exit: report});
    embed.onrestart = async () => {
      const sent = embed.inputSent;
      const answer = await embed.object.call("print", "stdout", "rebuilt");
      window.testRestarts.push({pid: embed.pid, answer, sent});
    };
    return {sent: embed.inputSent,
            focused: document.activeElement === embed.canvas};
  });
  installCopy(copyFrom, modulePath);
  const restarts = await waitFor(
    page, () => window.testRestarts.length > 0 && window.testRestarts, null,
    "onrestart after the module file was replaced", 20000);
  const first = restarts[0];
  check(first.answer === true && first.pid !== firstPid,
        "replacing the module's file restarts the embed in place; the new " +
        "object answers", JSON.stringify(restarts));
  check(before.focused && first.sent > before.sent,
        "a restarted module whose view has the focus hears so",
        JSON.stringify({before, restarts}));
  const start = Date.now();
  let said = null;
  while (said === null && Date.now() - start < 10000) {
    said = /changed: restarting (\d+) embed/.exec(hostErr.join(""));
    if (said === null) await new Promise((resolve) => setTimeout(resolve, 20));
  }
  check(said !== null && said[1] === "1",
        "an embed the page closed after its module ended is not restarted",
        said === null ? hostErr.join("").slice(-400) : said[0]);
}

async function main() {
  const args = requiredArgs(process.argv.slice(2),
                            ["host", "page-object-module"],
                            "output_test.mjs --host PATH " +
                            "--page-object-module PATH");
  exitUnlessChromium();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vesk-output-test-"));
  const web = path.join(folder, "web");
  fs.mkdirSync(web);
  fs.writeFileSync(path.join(web, "index.html"),
    "<!doctype html><div id=\"box\" style=\"width:40px;height:30px\">" +
    "</div><div id=\"box2\" style=\"width:40px;height:30px\"></div>" +
    "<script src=\"/vesk.js\"></script>\n");
  const modulePath = path.join(folder, "pagetest");
  installCopy(args["page-object-module"], modulePath);
  const host = await startHost(args.host, [
    "--web-root", web, "--module", `pagetest=${modulePath}`, "--watch"]);
  const hostErr = [];
  host.process.stderr.on("data", (text) => hostErr.push(text));
  const browser = await launchChromium();
  const problems = [];
  const consoleLines = [];
  try {
    const page = await browser.newPage();
    page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    page.on("console", (m) => {
      consoleLines.push({type: m.type(), text: m.text()});
      if (m.type() === "error") console.log(`page console: ${m.text()}`);
    });
    await page.goto(host.url);
    const pid = await testOutput(page, consoleLines);
    await testRestart(page, modulePath, args["page-object-module"], pid,
                      hostErr);
  } catch (e) {
    check(false, "the browser test ran to its end", e.stack || e.message);
  } finally {
    await closeBrowserAndHost(browser, host);
    fs.rmSync(folder, {recursive: true, force: true});
  }
  check(problems.length === 0, "the page raised no errors",
        problems.join("; "));
  finishChecks();
}

main();
