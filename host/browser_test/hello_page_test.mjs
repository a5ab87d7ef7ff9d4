// End-to-end test of the hello example's page in headless Chromium: the
// installed vesk-host started through the example's serve.sh (which
// registers the hello modules built against the installed kit), the page
// greeting through its UI and colouring the module's view, in both flavours
// (the i386 one read through the page library's fallback frame reader).
//
//   node hello_page_test.mjs --hello-dir DIR --prefix DIR
//
// DIR holds serve.sh and build/hello, build/hello_i386; --prefix is the
// kit's installation. Exits 0 when every check passes, 1 when one fails,
// 77 (skipped) when Chromium or playwright-core is missing.
import path from "node:path";
import {
  chromiumMissing, kSkipStatus, launchChromium, startHost, stopHost,
} from "./browser.mjs";
import {check, finishChecks, waitFor as waitForIn} from "./checks.mjs";
import {canvasIs, describeCanvas} from "./hello_view.mjs";

function parseArgs(argv) {
  const args = {"hello-dir": null, prefix: null};
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i].replace(/^--/, "");
    if (!(key in args) || i + 1 >= argv.length) break;
    args[key] = argv[++i];
  }
  if (!args["hello-dir"] || !args.prefix) {
    console.error("usage: hello_page_test.mjs --hello-dir DIR --prefix DIR");
    process.exit(2);
  }
  return args;
}

// Polls |probe| in the page until it returns a truthy value; a timeout
// tells what the canvas showed then.
const waitFor = (page, probe, arg, what) =>
  waitForIn(page, probe, arg, what, 30000, describeCanvas);

async function testFlavour(page, baseUrl, module) {
  await page.goto(`${baseUrl}hello.html?module=${module}`);
  // The page sets its colour input's first colour, #3366cc, when it starts.
  await waitFor(page, canvasIs, {rgb: [0x33, 0x66, 0xcc], width: 320,
                                 height: 200}, `${module}'s first colour`);
  check(true, `${module}: the view shows the page's first colour`);

  await page.fill("#name", "browser");
  await page.click("#greet");
  await waitFor(page, () => document.getElementById("count").value === "1",
                null, `${module}'s count after a greeting`);
  const answer = await page.evaluate(
    () => document.getElementById("answer").value);
  check(answer === "Hello, browser!", `${module}: greet answers in the page`,
        answer);
  await page.click("#greet");
  await waitFor(page, () => document.getElementById("count").value === "2",
                null, `${module}'s count after two greetings`);
  check(true, `${module}: the count counts`);

  // A colour chosen in the page's colour input.
  await page.evaluate(() => {
    const input = document.getElementById("color");
    input.value = "#20c040";
    input.dispatchEvent(new Event("input"));
  });
  await waitFor(page, canvasIs, {rgb: [0x20, 0xc0, 0x40], width: 320,
                                 height: 200}, `${module}'s new colour`);
  check(true, `${module}: the view shows the colour the page set`);
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const missing = chromiumMissing();
  if (missing) {
    console.log(`SKIPPED: the browser test needs Chromium: ${missing}`);
    process.exit(kSkipStatus);
  }
  const helloDir = path.resolve(args["hello-dir"]);
  const host = await startHost(
    path.join(helloDir, "serve.sh"), [], 30000,
    {cwd: helloDir, env: {...process.env,
                          VESK_PREFIX: path.resolve(args.prefix)}});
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
    await testFlavour(page, host.url, "hello");
    await context.close();
    // The i386 flavour on a page whose browser offers no BYOB reader, so
    // that vesk.js reads frames through its default-reader path.
    const plain = await browser.newContext(
      {viewport: {width: 800, height: 600}});
    await plain.addInitScript(() => {
      const getReader = ReadableStream.prototype.getReader;
      ReadableStream.prototype.getReader = function (options) {
        if (options && options.mode === "byob") {
          window.byobRefused = true;
          throw new TypeError("no BYOB reader in this test");
        }
        return getReader.call(this, options);
      };
    });
    const plainPage = await plain.newPage();
    plainPage.on("pageerror",
                 (e) => problems.push(`page error: ${e.message}`));
    await testFlavour(plainPage, host.url, "hello_i386");
    check(await plainPage.evaluate(() => window.byobRefused === true),
          "hello_i386: frames came through the default reader");
    await plain.close();
  } catch (e) {
    check(false, "the browser test ran to its end", e.stack || e.message);
  } finally {
    await browser.close();
    const end = await stopHost(host);
    check(end.code === 0, "vesk-host exits 0 on SIGTERM",
          `status ${end.code}, signal ${end.signal}`);
  }
  check(problems.length === 0, "the page raised no errors",
        problems.join("; "));
  finishChecks();
}

main();
