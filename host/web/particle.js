// The particle page's script: embeds the particle module in #stage and
// keeps it painting through the page library's frame loop, with the
// pointer as the centre the particles swirl around. The loop is paced by
// the display: one "paint" per animation frame, each frame shown.
//
// URL parameters preset the controls: count=N, force=F, trails=0|1,
// kernel=sse2|scalar, flavour=x86-64|i386, threads=auto|1|2|4|8|16|32,
// simd=auto|sse2|avx2|avx512; pacing=arrival paints as fast as frames
// travel instead, shown or not (for benchmarks of the frame path);
// module=NAME embeds the host's module NAME in place of the flavour's (a
// module built like the particle one; a flavour chosen later replaces it).
// The URL follows the controls.
//
// Whatever goes wrong is said on the page: a module that cannot start
// (unknown to the host, or ending at its start), one that ends later, and
// a call of the frame loop that fails while the module runs (the loop then
// stops; Restart starts it again).
"use strict";

(function () {
  const kModules = {"x86-64": "particle", "i386": "particle_i386"};
  // The choices of the Threads and Vectors controls, each with its label;
  // the first is the default.
  const kThreadChoices = [["auto", "auto"], ["1", "1"], ["2", "2"],
                          ["4", "4"], ["8", "8"], ["16", "16"],
                          ["32", "32"]];
  const kVectorChoices = [["auto", "auto"], ["sse2", "SSE2"],
                          ["avx2", "AVX2"], ["avx512", "AVX-512"]];
  const kThreads = kThreadChoices.map(([value]) => value);
  const kVectors = kVectorChoices.map(([value]) => value);
  // Arrival pacing runs one frame ahead of the page, so two frames may be
  // on their way (one arriving, one computed after it).
  const kArrivalFramesAhead = 1;

  // The most particles the page asks for; the module's own limit is higher,
  // and its memory budget decides what it can make.
  const kMaxCount = 100000000;

  const params = new URLSearchParams(location.search);
  const oneOf = (text, choices) => choices.includes(text) ? text : choices[0];
  const settings = {
    count: clampInt(params.get("count"), 0, kMaxCount, 100000),
    force: clampNumber(params.get("force"), -1000, 1000, 300),
    trails: params.has("trails") ? params.get("trails") !== "0" : true,
    kernel: params.get("kernel") === "scalar" ? "scalar" : "sse2",
    flavour: params.get("flavour") === "i386" ? "i386" : "x86-64",
    threads: oneOf(params.get("threads"), kThreads),
    simd: oneOf(params.get("simd"), kVectors),
    pacing: params.get("pacing") === "arrival" ? "arrival" : "display",
    // The host checks the name against the modules it offers.
    module: params.get("module") || null,
  };

  const el = (id) => document.getElementById(id);
  const stage = el("stage");
  const controls = {
    count: el("count"), force: el("force"), forceValue: el("force-value"),
    trails: el("trails"), kernel: el("kernel"), flavour: el("flavour"),
    threads: el("threads"), simd: el("simd"),
  };
  for (const [select, choices] of [[controls.threads, kThreadChoices],
                                   [controls.simd, kVectorChoices]]) {
    for (const [value, label] of choices) select.add(new Option(label, value));
  }
  const shown = {fps: el("fps"), rtt: el("rtt"), count: el("count-shown")};
  const status = {box: el("status"), text: el("status-text"),
                  detail: el("status-detail"), restart: el("restart")};

  // What tests and benchmarks read: window.particlePage.
  const page = {
    embed: null,
    state: "starting",        // starting | running | ended | failed
    settings,
    paints: 0,
    paintsFlushed: 0,
    fps: null,                // frames drawn a second, null until measured
    shownFps: null,           // frames the display showed a second
    stepMs: null,             // the mean "paint" round trip of that second
    error: null,
    exit: null,
  };
  window.particlePage = page;

  let pointer = null;         // {x, y} while the pointer is over the stage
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

  // The URL follows the controls, so a reload or a shared link shows the
  // same page. Settings at their defaults stay out of it.
  function keepUrl() {
    const next = new URLSearchParams(location.search);
    const put = (name, value, fallback) => {
      if (value === fallback) next.delete(name);
      else next.set(name, String(value));
    };
    put("count", settings.count, 100000);
    put("force", settings.force, 300);
    put("trails", settings.trails ? "1" : "0", "1");
    put("kernel", settings.kernel, "sse2");
    put("flavour", settings.flavour, "x86-64");
    put("threads", settings.threads, "auto");
    put("simd", settings.simd, "auto");
    put("module", settings.module || "", "");
    const query = next.toString();
    history.replaceState(null, "",
                         location.pathname + (query ? `?${query}` : ""));
  }

  function showSettings() {
    controls.count.value = settings.count;
    controls.force.value = settings.force;
    controls.forceValue.textContent = settings.force;
    controls.trails.checked = settings.trails;
    controls.kernel.value = settings.kernel;
    controls.flavour.value = settings.flavour;
    controls.threads.value = settings.threads;
    controls.simd.value = settings.simd;
    shown.count.textContent =
      `${settings.count.toLocaleString("en-US")} particles`;
  }

  controls.count.addEventListener("change", () => {
    settings.count = clampInt(controls.count.value, 0, kMaxCount,
                              settings.count);
    pendingInit = true;
    showSettings();
    keepUrl();
  });
  controls.force.addEventListener("input", () => {
    settings.force = Number(controls.force.value);
    controls.forceValue.textContent = settings.force;
  });
  controls.force.addEventListener("change", keepUrl);
  controls.trails.addEventListener("change", () => {
    settings.trails = controls.trails.checked;
    keepUrl();
  });
  controls.kernel.addEventListener("change", () => {
    settings.kernel = controls.kernel.value;
    keepUrl();
  });
  // The flavour, the threads and the vectors are the module's to choose at
  // its start: a change starts it anew.
  controls.flavour.addEventListener("change", () => {
    settings.flavour = controls.flavour.value;
    settings.module = null;
    keepUrl();
    start();
  });
  controls.threads.addEventListener("change", () => {
    settings.threads = oneOf(controls.threads.value, kThreads);
    keepUrl();
    start();
  });
  controls.simd.addEventListener("change", () => {
    settings.simd = oneOf(controls.simd.value, kVectors);
    keepUrl();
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

  // A message over the stage (null hides it), with a line of detail.
  function showStatus(text, detail = "") {
    status.text.textContent = text;
    status.detail.textContent = detail;
    status.detail.hidden = detail === "";
    status.box.hidden = text === null;
  }

  // The module the page embeds: the one named in the URL, else the
  // flavour's.
  function moduleName() {
    return settings.module || kModules[settings.flavour];
  }

  // How the page's messages name module |name|.
  function moduleLabel(name) {
    return Object.values(kModules).includes(name) ? "particle module" :
      `module "${name}"`;
  }

  function attach(embed) {
    page.embed = embed;
    page.state = "running";
    page.error = null;
    page.exit = null;
    pendingInit = true;
    showStatus(null);
    embed.onexit = (report) => {
      if (page.embed !== embed) return;
      page.state = "ended";
      page.exit = report;
      showStatus(Vesk.describeExit(report, moduleLabel(embed.module)));
    };
    embed.animate((now) => step(embed, now));
  }

  // The embed attributes the module starts with: "auto" leaves the choice
  // to the module.
  function moduleAttributes() {
    const attributes = {};
    if (settings.threads !== "auto") attributes.threads = settings.threads;
    if (settings.simd !== "auto") attributes.simd = settings.simd;
    return attributes;
  }

  function failed(error) {
    page.state = "failed";
    page.error = error instanceof Error ? error.message : String(error);
    showStatus(`The ${moduleLabel(moduleName())} could not start.`,
               page.error);
  }

  // A call of the frame loop failed while the module runs (an exception of
  // the module, a call it did not answer): the loop stops, so that the
  // same failure is not asked for again every frame, and the page says why.
  // A call that fails because the module ended is followed by the exit
  // report, which says more.
  function callFailed(embed, what, error) {
    if (page.embed !== embed || !embed.running) return;
    embed.animate(null);
    page.state = "failed";
    page.error = error instanceof Error ? error.message : String(error);
    showStatus(`The ${moduleLabel(embed.module)} failed in "${what}".`,
               page.error);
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
        attach(await Vesk.embed(
          stage, moduleName(), moduleAttributes(),
          {pacing: settings.pacing, framesAhead: kArrivalFramesAhead}));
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

  // The point the particles swirl around, in the view's pixels: the
  // embed draws in device pixels, so CSS positions are scaled by the
  // device pixel ratio.
  function centre(now) {
    const ratio = window.devicePixelRatio || 1;
    if (pointer) return {x: pointer.x * ratio, y: pointer.y * ratio};
    const w = stage.clientWidth * ratio;
    const h = stage.clientHeight * ratio;
    const t = now / 4000;
    return {
      x: w / 2 + Math.cos(t) * w * 0.25,
      y: h / 2 + Math.sin(t * 1.3) * h * 0.2,
    };
  }

  // One frame of the embed's loop (Embed.animate calls it when the display
  // can show the frame): "init" when the count changed, then one "paint".
  // Resolves with whether the module flushed a frame; a failed call is
  // shown and stops the loop.
  async function step(embed, now) {
    let calling = "init";
    try {
      if (pendingInit) {
        pendingInit = false;
        const made = await embed.object.call("init", settings.count);
        // The module refuses a count whose store does not fit its memory
        // budget (1 GiB by default holds about 30 million particles).
        page.initialised = made === false ? 0 : settings.count;
        showStatus(made === false ?
          `The module could not make ` +
          `${settings.count.toLocaleString("en-US")} particles: they do not ` +
          "fit its memory." : null);
      }
      const c = centre(now);
      calling = "paint";
      const result = await embed.object.call(
        "paint", c.x, c.y, settings.force, settings.trails,
        settings.kernel === "sse2");
      page.paints++;
      if (result !== 1) return false;
      page.paintsFlushed++;
      return true;
    } catch (e) {
      callFailed(embed, calling, e);
      return false;
    }
  }

  // Rates over the last full second: frames drawn, frames the display
  // showed, and the mean "paint" round trip (the module's step with the
  // trip to the host and back).
  const rates = {since: performance.now(), drawn: 0, shown: 0, trips: 0,
                 tripMs: 0, embed: null};
  let shownAt = 0;

  function updateOverlay(now) {
    const embed = page.embed;
    if (embed !== rates.embed) {
      // A new embed counts from 0: its rates are known after a full second.
      Object.assign(rates, {since: now, drawn: 0, shown: 0, trips: 0,
                            tripMs: 0, embed});
      page.fps = page.shownFps = page.stepMs = null;
    } else if (embed && now - rates.since >= 1000) {
      const seconds = (now - rates.since) / 1000;
      page.fps = (embed.framesDrawn - rates.drawn) / seconds;
      page.shownFps = (embed.framesShown - rates.shown) / seconds;
      const trips = embed.paintRoundTrips - rates.trips;
      page.stepMs = trips > 0 ?
        (embed.paintRoundTripTotalMs - rates.tripMs) / trips : null;
      Object.assign(rates, {since: now, drawn: embed.framesDrawn,
                            shown: embed.framesShown,
                            trips: embed.paintRoundTrips,
                            tripMs: embed.paintRoundTripTotalMs});
    }
    if (now - shownAt < 250) return;
    shownAt = now;
    shown.fps.textContent = page.shownFps === null ? "\u2013 fps shown" :
      `${page.shownFps.toFixed(1)} fps shown`;
    const stepMs = page.stepMs ?? (embed ? embed.lastPaintRoundTripMs : 0);
    shown.rtt.textContent = `paint ${stepMs.toFixed(2)} ms`;
    shown.count.textContent =
      `${settings.count.toLocaleString("en-US")} particles`;
  }

  function tick(now) {
    requestAnimationFrame(tick);
    updateOverlay(now);
  }

  showSettings();
  start();
  requestAnimationFrame(tick);
})();
