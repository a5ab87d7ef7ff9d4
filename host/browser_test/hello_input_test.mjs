// End-to-end test of input in a page, in headless Chromium: the hello
// example's page served by vesk-host from a web folder holding only
// hello.html, with the hello modules the kit test built, in both flavours.
// A click reaches the module (its view inverts), keys are counted, the
// focus comes and goes, the default action of keys the module handled is
// prevented, a view on a screen of two device pixels per CSS pixel has
// twice the pixels and input in them, and a failed embed says why.
//
//   node hello_input_test.mjs --host PATH --hello-dir DIR --page FILE
//
// DIR holds build/hello and build/hello_i386; FILE is examples/hello's
// hello.html. Exits 0 when every check passes, 1 when one fails, 77
// (skipped) when Chromium or playwright-core is missing.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  closeBrowserAndHost, collectPageErrors, exitUnlessChromium, launchChromium,
  requiredArgs, startHost,
} from "./browser.mjs";
import {check, finishChecks, waitFor as waitForIn} from "./checks.mjs";
import {canvasIs, describeCanvas} from "./hello_view.mjs";

// The canvas's backing store and CSS sizes.
function viewSizes() {
  const canvas = document.querySelector("#view canvas");
  return {width: canvas.width, height: canvas.height,
          cssWidth: canvas.clientWidth, cssHeight: canvas.clientHeight};
}

const waitFor = (page, probe, arg, what) =>
  waitForIn(page, probe, arg, what, 30000, describeCanvas);

// The page's first colour, #3366cc, and its inverse.
const kFirst = [0x33, 0x66, 0xcc];
const kInverse = [0xcc, 0x99, 0x33];

// Records the input messages the page sends on its control socket.
function recordInput(page) {
  const sent = [];
  page.on("websocket", (socket) => {
    socket.on("framesent", ({payload}) => {
      if (typeof payload !== "string") return;
      try {
        const message = JSON.parse(payload);
        if (message.op === "input" || message.op === "focus") {
          sent.push(message);
        }
      } catch (e) { /* not JSON: the host answers with an error */ }
    });
  });
  return sent;
}

async function testInput(page, baseUrl, module) {
  const sent = recordInput(page);
  await page.goto(`${baseUrl}hello.html?module=${module}`);
  await waitFor(page, canvasIs, {rgb: kFirst, width: 320, height: 200},
                `${module}'s first colour`);
  // Whether each key press's default action was prevented, seen after
  // the page library's listener.
  await page.evaluate(() => {
    window.keyLog = [];
    window.addEventListener("keydown", (e) => window.keyLog.push(
      {type: e.type, key: e.key, prevented: e.defaultPrevented}));
    window.addEventListener("keyup", (e) => window.keyLog.push(
      {type: e.type, key: e.key, prevented: e.defaultPrevented}));
  });

  const canvas = await page.$("#view canvas");
  const box = await canvas.boundingBox();
  await page.mouse.click(box.x + 100, box.y + 50);
  await waitFor(page, canvasIs, {rgb: kInverse, width: 320, height: 200},
                `${module}'s colour after a click`);
  check(true, `${module}: a click in the view inverts its colour`);
  await waitFor(page, (id) => document.getElementById(id).value === "yes",
                "focused", `${module} focused after the click`);
  check(true, `${module}: the click gives the view the focus, and the ` +
              "module knows");
  const down = sent.find((m) => m.op === "input" &&
                                m.event.type === "mousedown");
  check(down !== undefined && down.event.x === 100 && down.event.y === 50 &&
        down.event.button === 0 && down.event.clickCount === 1,
        `${module}: the press went out at its view pixel`,
        JSON.stringify(down));

  await page.keyboard.press("a");
  await page.keyboard.press("b");
  await waitFor(page, (id) => document.getElementById(id).value === "2",
                "keys", `${module}'s key count of 2`);
  check(true, `${module}: the keys pressed are counted`);
  // The module handled the last press of Space once it was answered: the
  // next one is prevented (it would scroll the page); the first, before
  // any answer, took its course. Releases the module does not handle
  // never are.
  await page.evaluate(() => { window.keyLog = []; });
  await page.keyboard.press(" ");
  await waitFor(page, (id) => document.getElementById(id).value === "3",
                "keys", `${module}'s key count of 3`);
  await page.keyboard.press(" ");
  await waitFor(page, (id) => document.getElementById(id).value === "4",
                "keys", `${module}'s key count of 4`);
  const log = await page.evaluate(() => window.keyLog);
  const presses = log.filter((e) => e.type === "keydown");
  const releases = log.filter((e) => e.type === "keyup");
  check(presses.length === 2 && !presses[0].prevented && presses[1].prevented,
        `${module}: a key the module handled has its default prevented`,
        JSON.stringify(log));
  check(releases.length === 2 && releases.every((e) => !e.prevented),
        `${module}: a key release the module did not handle is left alone`,
        JSON.stringify(log));
  const chars = sent.filter((m) => m.op === "input" &&
                                   m.event.type === "char");
  check(chars.map((m) => m.event.text).join("") === "ab  ",
        `${module}: the characters typed go out as char events`,
        JSON.stringify(chars.map((m) => m.event)));

  // Tab leaves the view though the module handles every key.
  await page.keyboard.press("Tab");
  await waitFor(page, (id) => document.getElementById(id).value === "no",
                "focused", `${module} unfocused`);
  check(await page.evaluate(() => document.activeElement.id === "name"),
        `${module}: Tab moves the focus on from the view`);
  check(true, `${module}: the focus leaving the view reaches the module`);
  const focus = sent.filter((m) => m.op === "focus").map((m) => m.focused);
  check(JSON.stringify(focus) === "[true,false]",
        `${module}: the page sent the focus coming and going`,
        JSON.stringify(focus));
  // Moves go out at most once an animation frame.
  const movesBefore = sent.filter((m) => m.event?.type === "mousemove").length;
  for (let i = 0; i < 20; i++) {
    await page.mouse.move(box.x + 10 + i, box.y + 10);
  }
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() =>
    requestAnimationFrame(r))));
  const moves = sent.filter((m) => m.event?.type === "mousemove")
    .slice(movesBefore);
  check(moves.length >= 1 && moves.at(-1).event.x === 29,
        `${module}: moves reach the host, the latest last`,
        JSON.stringify(moves.map((m) => m.event.x)));
  // The wheel turned towards the user scrolls the content down: the
  // module gets a negative delta, a notch a tick.
  await page.mouse.wheel(0, 100);
  await page.mouse.move(box.x - 20, box.y - 20);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() =>
    requestAnimationFrame(r))));
  const wheel = sent.find((m) => m.event?.type === "wheel");
  check(wheel !== undefined && wheel.event.deltaY === -100 &&
        wheel.event.ticksY === -1 && wheel.event.byPage === false,
        `${module}: a wheel turn goes out as one`, JSON.stringify(wheel));
  const crossings = sent.filter((m) => m.event?.type === "mouseenter" ||
                                       m.event?.type === "mouseleave");
  check(crossings.length >= 2 &&
        crossings.at(-1).event.type === "mouseleave" &&
        crossings.at(-1).event.x < 0,
        `${module}: the pointer entering and leaving the view goes out`,
        JSON.stringify(crossings.map((m) => m.event)));
}

async function testDenseScreen(browser, baseUrl, module) {
  const context = await browser.newContext(
    {viewport: {width: 800, height: 600}, deviceScaleFactor: 2});
  const page = await context.newPage();
  const sent = recordInput(page);
  await page.goto(`${baseUrl}hello.html?module=${module}`);
  await waitFor(page, canvasIs, {rgb: kFirst, width: 640, height: 400},
                `${module}'s first colour at device pixel ratio 2`);
  const state = await page.evaluate(viewSizes);
  check(state.width === 640 && state.height === 400 &&
        state.cssWidth === 320 && state.cssHeight === 200,
        `${module}: at two device pixels per CSS pixel the backing store ` +
        "is twice the CSS size", JSON.stringify(state));
  const box = await (await page.$("#view canvas")).boundingBox();
  await page.mouse.click(box.x + 10, box.y + 30);
  await waitFor(page, canvasIs, {rgb: kInverse, width: 640, height: 400},
                `${module}'s colour after a click at ratio 2`);
  const down = sent.find((m) => m.op === "input" &&
                                m.event.type === "mousedown");
  check(down !== undefined && down.event.x === 20 && down.event.y === 60,
        `${module}: a click at a CSS point reaches the module at its ` +
        "device pixel", JSON.stringify(down));
  // A view in CSS pixels, on request.
  const css = await page.evaluate(async (name) => {
    const box = document.createElement("div");
    box.style.cssText = "width: 100px; height: 50px";
    document.body.appendChild(box);
    const embed = await Vesk.embed(box, name, {}, {resolution: "css"});
    const canvas = embed.canvas;
    for (let i = 0; i < 200 && canvas.width !== 100; i++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    const size = [canvas.width, canvas.height];
    embed.close();
    return size;
  }, module);
  check(css[0] === 100 && css[1] === 50,
        `${module}: resolution "css" keeps the view in CSS pixels`,
        JSON.stringify(css));
  await context.close();
}

async function testFailedEmbed(browser, baseUrl) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${baseUrl}hello.html?module=no_such_module`);
  const status = await waitFor(page, () =>
    document.getElementById("status").textContent, null,
    "the failed embed's message");
  check(status.includes("no_such_module"),
        "a failed embed shows why in the page", status);
  await context.close();
}

async function main() {
  const args = requiredArgs(
    process.argv.slice(2), ["host", "hello-dir", "page"],
    "hello_input_test.mjs --host PATH --hello-dir DIR --page FILE");
  exitUnlessChromium();
  const helloDir = path.resolve(args["hello-dir"]);
  // A web folder with the page alone: vesk.js and its parts come from the
  // host's own copy.
  const web = fs.mkdtempSync(path.join(os.tmpdir(), "vesk-hello-web-"));
  fs.copyFileSync(args.page, path.join(web, "hello.html"));
  const host = await startHost(path.resolve(args.host), [
    "--web-root", web,
    "--module", `hello=${path.join(helloDir, "build", "hello")}`,
    "--module", `hello_i386=${path.join(helloDir, "build", "hello_i386")}`,
  ]);
  const browser = await launchChromium();
  const problems = [];
  try {
    for (const module of ["hello", "hello_i386"]) {
      const context = await browser.newContext(
        {viewport: {width: 800, height: 600}});
      const page = await context.newPage();
      collectPageErrors(page, problems);
      await testInput(page, host.url, module);
      await context.close();
      await testDenseScreen(browser, host.url, module);
    }
    await testFailedEmbed(browser, host.url);
  } catch (e) {
    check(false, "the browser test ran to its end", e.stack || e.message);
  } finally {
    await closeBrowserAndHost(browser, host);
    fs.rmSync(web, {recursive: true, force: true});
  }
  check(problems.length === 0, "the pages raised no errors",
        problems.join("; "));
  finishChecks();
}

main();
