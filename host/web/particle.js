// The particle page's script: embeds the particle module in #stage, one
// frame ahead, and keeps it painting: "paint" goes out whenever fewer than
// two of its frames are on their way, with the pointer as the centre the
// particles swirl around.
//
// URL parameters preset the controls: count=N, force=F, trails=0|1,
// kernel=sse2|scalar, flavour=x86-64|i386.
"use strict";

(function () {
  const kModules = {"x86-64": "particle", "i386": "particle_i386"};
  // The module runs one frame ahead of the page, so two of its frames may be
  // on their way (one arriving, one computed after it) and two paints out.
  const kFramesAhead = 1;
  const kFramesOnTheWay = kFramesAhead + 1;
  // A frame that does not arrive within this long no longer holds up the
  // next paint.
  const kFrameWaitMs = 250;

  const params = new URLSearchParams(location.search);
  const settings = {
    count: clampInt(params.get("count"), 0, 20000000, 100000),
    force: clampNumber(params.get("force"), -1000, 1000, 300),
    trails: params.has("trails") ? params.get("trails") !== "0" : true,
    kernel: params.get("kernel") === "scalar" ? "scalar" : "sse2",
    flavour: params.get("flavour") === "i386" ? "i386" : "x86-64",
  };

  const el = (id) => document.getElementById(id);
  const stage = el("stage");
  const controls = {
    count: el("count"), force: el("force"), forceValue: el("force-value"),
    trails: el("trails"), kernel: el("kernel"), flavour: el("flavour"),
  };
  const shown = {fps: el("fps"), rtt: el("rtt"), count: el("count-shown")};
  const status = {box: el("status"), text: el("status-text"),
                  restart: el("restart")};

  // What tests and benchmarks read: window.particlePage.
  const page = {
    embed: null,
    state: "starting",        // starting | running | ended | failed
    settings,
    paints: 0,
    paintsFlushed: 0,
    fps: null,                // frames drawn a second, null until measured
    error: null,
    exit: null,
  };
  window.particlePage = page;

  let pointer = null;         // {x, y} while the pointer is over the stage
  let loop = null;            // the paint loop of the attached embed
  let pendingInit = true;     // "init" is due before the next paint
  let starting = null;        // the promise of the current start

  function clampInt(text, lo, hi, fallback) {
    const n = Number.parseInt(text, 10);
    return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : fallback;
  }

  function clampNumber(text, lo, hi, fallback) {
    const n = Number.parseFloat(text);
    return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : fallback;
  }

  // ---- Controls ----------------------------------------------------------

  function showSettings() {
    controls.count.value = settings.count;
    controls.force.value = settings.force;
    controls.forceValue.textContent = settings.force;
    controls.trails.checked = settings.trails;
    controls.kernel.value = settings.kernel;
    controls.flavour.value = settings.flavour;
    shown.count.textContent =
      `${settings.count.toLocaleString("en-US")} particles`;
  }

  controls.count.addEventListener("change", () => {
    settings.count = clampInt(controls.count.value, 0, 20000000,
                              settings.count);
    pendingInit = true;
    showSettings();
  });
  controls.force.addEventListener("input", () => {
    settings.force = Number(controls.force.value);
    controls.forceValue.textContent = settings.force;
  });
  controls.trails.addEventListener("change", () => {
    settings.trails = controls.trails.checked;
  });
  controls.kernel.addEventListener("change", () => {
    settings.kernel = controls.kernel.value;
  });
  controls.flavour.addEventListener("change", () => {
    settings.flavour = controls.flavour.value;
    start();
  });
  document.getElementById("controls").addEventListener("submit",
    (event) => event.preventDefault());
  status.restart.addEventListener("click", () => restart());

  stage.addEventListener("pointermove", (event) => {
    const rect = stage.getBoundingClientRect();
    pointer = {x: event.clientX - rect.left, y: event.clientY - rect.top};
  });
  stage.addEventListener("pointerleave", () => { pointer = null; });

  // ---- The module --------------------------------------------------------

  function showStatus(text) {
    status.text.textContent = text;
    status.box.hidden = text === null;
  }

  function attach(embed) {
    page.embed = embed;
    page.state = "running";
    page.error = null;
    page.exit = null;
    pendingInit = true;
    loop = newLoop(embed);
    showStatus(null);
    embed.onexit = (report) => {
      if (page.embed !== embed) return;
      page.state = "ended";
      page.exit = report;
      showStatus(Vesk.describeExit(report, "particle module"));
    };
    embed.onframebegin = () => {
      tryStep(performance.now());
    };
  }

  function failed(error) {
    page.state = "failed";
    page.error = error.message;
    showStatus(`The particle module could not start: ${error.message}`);
  }

  // (Re)starts with the chosen flavour, replacing any running embed.
  function start() {
    const run = async () => {
      if (page.embed) {
        page.embed.onexit = null;
        page.embed.close();
        page.embed = null;
      }
      page.state = "starting";
      showStatus(null);
      try {
        attach(await Vesk.embed(stage, kModules[settings.flavour], {},
                                {framesAhead: kFramesAhead}));
      } catch (e) {
        failed(e);
      }
    };
    starting = (starting || Promise.resolve()).then(run);
    return starting;
  }

  async function restart() {
    if (!page.embed) return start();
    const embed = page.embed;
    page.state = "starting";
    showStatus(null);
    try {
      await embed.restart();
      attach(embed);
    } catch (e) {
      failed(e);
    }
  }

  // ---- The frame loop ----------------------------------------------------

  function centre(now) {
    if (pointer) return pointer;
    const w = stage.clientWidth;
    const h = stage.clientHeight;
    const t = now / 4000;
    return {
      x: w / 2 + Math.cos(t) * w * 0.25,
      y: h / 2 + Math.sin(t * 1.3) * h * 0.2,
    };
  }

  // The state of the paint loop of one attached embed (a restart starts a
  // new one; calls of the old one finish on their own).
  function newLoop(embed) {
    return {
      embed,
      inFlight: 0,         // paints sent, not answered yet
      flushed: 0,          // paints that presented a frame
      base: embed.lastFrameSeq,  // the frame number before the first paint
      stalledSince: null,  // since when the loop waits for a frame
    };
  }

  async function step(current, now) {
    const embed = current.embed;
    current.inFlight++;
    try {
      if (pendingInit) {
        pendingInit = false;
        await embed.object.call("init", settings.count);
        page.initialised = settings.count;
      }
      const c = centre(now);
      const result = await embed.object.call(
        "paint", c.x, c.y, settings.force, settings.trails,
        settings.kernel === "sse2");
      page.paints++;
      if (result === 1) {
        page.paintsFlushed++;
        current.flushed++;
        return true;
      }
    } catch (e) {
      // A call that fails because the module ended is followed by the exit
      // report; anything else is worth a look.
      if (page.embed === embed && embed.running) {
        (e.moduleException ? console.error : console.warn)(
          "particle page:", e);
      }
    } finally {
      current.inFlight--;
    }
    return false;
  }

  // Whether fewer than kFramesOnTheWay frames of the loop's paints (those
  // that flushed, and those not answered yet) have still to begin arriving.
  function frameDue(current, now) {
    // Frame numbers, not frames counted: a frame the host replaced by a
    // newer one before sending it never arrives, yet is passed.
    const begun = current.embed.lastFrameSeq - current.base;
    if (current.flushed + current.inFlight - begun < kFramesOnTheWay) {
      current.stalledSince = null;
      return true;
    }
    if (current.stalledSince === null) current.stalledSince = now;
    if (now - current.stalledSince > kFrameWaitMs) {
      // Frames that never came are not awaited any longer.
      current.base = current.embed.lastFrameSeq - current.flushed;
      current.stalledSince = null;
      return true;
    }
    return false;
  }

  let fpsSince = performance.now();
  let fpsFrames = 0;
  let shownAt = 0;

  function updateOverlay(now) {
    const embed = page.embed;
    const drawn = embed ? embed.framesDrawn : 0;
    if (drawn < fpsFrames) {
      // A new embed counts from 0: its rate is known after a full second.
      page.fps = null;
      fpsFrames = drawn;
      fpsSince = now;
    } else if (now - fpsSince >= 1000) {
      page.fps = (drawn - fpsFrames) * 1000 / (now - fpsSince);
      fpsFrames = drawn;
      fpsSince = now;
    }
    if (now - shownAt < 250) return;
    shownAt = now;
    shown.fps.textContent =
      page.fps === null ? "\u2013 fps" : `${page.fps.toFixed(1)} fps`;
    const rtt = embed ? embed.lastPaintRoundTripMs : 0;
    shown.rtt.textContent = `paint ${rtt.toFixed(2)} ms`;
    shown.count.textContent =
      `${settings.count.toLocaleString("en-US")} particles`;
  }

  // Steps as soon as fewer than two frames are on their way: when a frame
  // begins to arrive (the host then completes the flush of the frame after
  // it) or a paint returns, whichever makes room, so the module computes
  // while its frames travel and never idles waiting for an animation frame
  // or for the answer to its last paint. Animation frames start the loop
  // (and restart it after a paint that flushed nothing or a frame that
  // never came).
  function tryStep(now) {
    const embed = page.embed;
    const current = loop;
    if (embed && current && current.embed === embed &&
        page.state === "running" && embed.running &&
        current.inFlight < kFramesOnTheWay && frameDue(current, now)) {
      // A paint that flushed nothing waits for the next animation frame.
      step(current, now).then((flushed) => {
        if (flushed) tryStep(performance.now());
      });
      return true;
    }
    return false;
  }

  function tick(now) {
    requestAnimationFrame(tick);
    tryStep(now);
    updateOverlay(now);
  }

  showSettings();
  start();
  requestAnimationFrame(tick);
})();
