// End-to-end test of a module's crash report in a page of one's own, in
// headless Chromium: the installed vesk-host serves a web folder that holds
// only the hello example's hello.html (the page library comes from the
// host's own folder) with the kit-built hello modules registered by
// --module; page script calls crash() through the page's embed, and the
// exit report that reaches the page's onexit, which hello.html shows,
// names the function that faulted, in both flavours.
//
//   node hello_crash_test.mjs --hello-dir DIR --prefix DIR
//
// DIR holds hello.html and build/hello, build/hello_i386; --prefix is the
// kit's installation. Exits 0 when every check passes, 1 when one fails,
// 77 (skipped) when Chromium or playwright-core is missing.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  closeBrowserAndHost, collectPageErrors, exitUnlessChromium, launchChromium,
  requiredArgs, startHost,
} from "./browser.mjs";
import {check, finishChecks, waitFor} from "./checks.mjs";

// Runs in the page before its scripts: keeps every embed the page makes in
// window.testEmbeds, so that the test can reach the page's own embed.
// vesk.js assigns the frozen global Vesk once; the setter wraps its embed.
function keepEmbeds() {
  window.testEmbeds = [];
  let library;
  Object.defineProperty(window, "Vesk", {
    configurable: true,
    get: () => library,
    set: (value) => {
      library = Object.freeze({
        ...value,
        embed: async (...args) => {
          const embed = await value.embed(...args);
          window.testEmbeds.push(embed);
          return embed;
        },
      });
    },
  });
}

const kKilled = "module killed by signal 11 (Segmentation fault) at ";

async function testFlavour(page, baseUrl, module) {
  await page.goto(`${baseUrl}hello.html?module=${module}`);
  // The page has started once its count shows the module's answer and it
  // has set its exit handler.
  await waitFor(page, () => window.testEmbeds.length === 1 &&
                            typeof window.testEmbeds[0].onexit === "function",
                null, `${module}'s embed`, 30000);
  await page.click("#greet");
  await waitFor(page, () => document.getElementById("count").value === "1",
                null, `${module}'s count after a greeting`, 30000);
  const pid = await page.evaluate(() => window.testEmbeds[0].pid);
  check(Number.isInteger(pid) && pid > 0, `${module}: the embed has a pid`,
        String(pid));

  // The report as onexit gets it, kept beside what the page does with it.
  const failure = await page.evaluate(async () => {
    const embed = window.testEmbeds[0];
    const pageOnExit = embed.onexit;
    embed.onexit = (report) => {
      window.exitReport = report;
      pageOnExit(report);
    };
    try {
      await embed.object.call("crash");
      return null;
    } catch (e) {
      return e.message;
    }
  });
  check(failure !== null, `${module}: the call to crash fails`, failure);
  await waitFor(page, () => window.exitReport !== undefined, null,
                `${module}'s exit report`, 30000);
  const report = await page.evaluate(() => window.exitReport);
  check(report.signal === 11 && report.status === null,
        `${module}: the exit report says signal 11`, JSON.stringify(report));
  const message = String(report.message);
  check(message.startsWith(`${kKilled}hello::Crash`) &&
        message.includes(" <- hello::HelloObject::Call"),
        `${module}: the exit message names the crashing function and its ` +
        "caller", message);
  // Wherever the page puts it: in its text, not only in the console.
  const shown = await page.evaluate(
    (text) => document.body.innerText.includes(text), message);
  check(shown, `${module}: the page shows the exit message`,
        await page.evaluate(() => document.body.innerText));
  check(await page.evaluate(() => window.testEmbeds[0].running === false),
        `${module}: the embed is no longer running`);
}

async function main() {
  const args = requiredArgs(process.argv.slice(2), ["hello-dir", "prefix"],
                            "hello_crash_test.mjs --hello-dir DIR --prefix DIR");
  exitUnlessChromium();
  const helloDir = path.resolve(args["hello-dir"]);
  const prefix = path.resolve(args.prefix);
  // A web folder of one's own, holding the page and nothing else.
  const webRoot = fs.mkdtempSync(path.join(os.tmpdir(), "vesk-hello-web-"));
  fs.copyFileSync(path.join(helloDir, "hello.html"),
                  path.join(webRoot, "hello.html"));
  const host = await startHost(
    path.join(prefix, "bin", "vesk-host"),
    ["--web-root", webRoot,
     "--module", `hello=${path.join(helloDir, "build", "hello")}`,
     "--module", `hello_i386=${path.join(helloDir, "build", "hello_i386")}`]);
  const browser = await launchChromium();
  const problems = [];
  try {
    // The folder's page, the host's page library, and nothing of the
    // installed web folder.
    const status = async (file) => (await fetch(host.url + file)).status;
    check(await status("hello.html") === 200, "the folder's page is served");
    check(await status("vesk.js") === 200,
          "vesk.js is served from the host's own folder");
    check(await status("index.html") === 404,
          "the installed pages are not served from another web folder");

    const context = await browser.newContext(
      {viewport: {width: 800, height: 600}});
    await context.addInitScript(keepEmbeds);
    for (const module of ["hello", "hello_i386"]) {
      const page = await context.newPage();
      collectPageErrors(page, problems);
      await testFlavour(page, host.url, module);
      await page.close();
    }
    await context.close();
  } catch (e) {
    check(false, "the browser test ran to its end", e.stack || e.message);
  } finally {
    await closeBrowserAndHost(browser, host);
    fs.rmSync(webRoot, {recursive: true, force: true});
  }
  check(problems.length === 0, "the page raised no errors",
        problems.join("; "));
  finishChecks();
}

main();
