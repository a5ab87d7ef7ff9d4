// The tone page's script: embeds the tone module, hands it the frequency and
// volume from the controls, asks it to load a settings file, starts and
// stops playback, and shows what the module reports (status, loaded, the
// last settings file and the page location it reads through the window
// object).
//
// Audio reaches the speakers through the page library; the Play click is
// the user gesture a browser wants before a page may make sound.
//
// URL parameters preset the controls: flavour=x86-64|i386,
// settings=URL, frequency=HZ, volume=0..1; module=NAME embeds the host's
// module NAME in place of the flavour's (a flavour chosen later replaces
// it).
//
// Whatever goes wrong is said on the page: a module that cannot start
// (unknown to the host, or ending at its start) and one that ends later
// in the box over the page, a call the running module fails below its
// state.
"use strict";

(function () {
  const kModules = {"x86-64": "tone", "i386": "tone_i386"};
  const kMinFrequency = 20;
  const kMaxFrequency = 20000;
  const kSliderSteps = 1000;
  // How often the shown state is read again while nothing else asks.
  const kRefreshMs = 500;

  const params = new URLSearchParams(location.search);
  const el = (id) => document.getElementById(id);
  const controls = {
    form: el("tone-controls"), play: el("play"), stop: el("stop"),
    flavour: el("flavour"), frequencySlider: el("frequency-slider"),
    frequency: el("frequency"), volume: el("volume"),
    volumeValue: el("volume-value"), settingsUrl: el("settings-url"),
  };
  const shown = {status: el("module-status"), loaded: el("module-loaded"),
                 location: el("page-location"),
                 settingsText: el("settings-text")};
  const exitBox = {box: el("status"), text: el("status-text"),
                   detail: el("status-detail"), restart: el("restart")};
  const callError = el("call-error");

  // What tests read: window.tonePage. |module| holds the values last read
  // from the module.
  const page = {
    embed: null,
    state: "starting",        // starting | running | ended | failed
    error: null,
    exit: null,
    callError: null,          // the failed call shown, or null
    module: {frequency: null, volume: null, status: null, loaded: null,
             pageLocation: null, settingsText: null},
    refresh: () => refresh(),
  };
  window.tonePage = page;

  let starting = null;
  // The module named in the URL, until a flavour is chosen.
  let namedModule = params.get("module") || null;

  // ---- Controls ----------------------------------------------------------

  function numberParam(name, lo, hi) {
    if (!params.has(name)) return null;
    const n = Number.parseFloat(params.get(name));
    return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : null;
  }

  // The frequency slider is logarithmic: every step is the same interval.
  function sliderToFrequency(position) {
    const f = kMinFrequency *
      Math.pow(kMaxFrequency / kMinFrequency, position / kSliderSteps);
    return Math.round(f * 10) / 10;
  }

  function frequencyToSlider(frequency) {
    return Math.round(kSliderSteps * Math.log(frequency / kMinFrequency) /
                      Math.log(kMaxFrequency / kMinFrequency));
  }

  function showFrequency(frequency) {
    controls.frequency.value = frequency;
    controls.frequencySlider.value = frequencyToSlider(frequency);
  }

  function showVolume(volume) {
    controls.volume.value = volume;
    controls.volumeValue.textContent = Number(volume).toFixed(2);
  }

  function showModuleState(state) {
    shown.status.textContent = state.status ?? "–";
    shown.status.classList.toggle(
      "error", String(state.status).startsWith("error:"));
    shown.loaded.textContent =
      state.loaded === null ? "–" : (state.loaded ? "yes" : "no");
    shown.location.textContent = state.pageLocation ?? "–";
    shown.settingsText.textContent = state.settingsText || "–";
  }

  function running() {
    const embed = page.embed;
    return embed && page.state === "running" && embed.running ? embed : null;
  }

  // Shows that |what| failed with |error| (null clears it). A call that
  // fails because the module ended is followed by its exit report instead.
  function showCallError(embed, what, error) {
    if (error !== null && (page.embed !== embed || !embed.running)) return;
    const text = error === null ? null :
      `${what} failed: ${error instanceof Error ? error.message : error}`;
    page.callError = text;
    callError.textContent = text ?? "";
    callError.hidden = text === null;
  }

  // Runs |action| (named |what|) on the running embed's object, then
  // (unless told not to) shows the state it left. A failure is shown until
  // the next action succeeds.
  async function act(what, action, refreshAfter = true) {
    const embed = running();
    if (!embed) return undefined;
    try {
      const value = await action(embed.object);
      showCallError(embed, what, null);
      return value;
    } catch (e) {
      showCallError(embed, what, e);
      return undefined;
    } finally {
      if (refreshAfter) await refresh();
    }
  }

  // A setter for a property that a slider moves: at most one "set" is on
  // its way at a time, and only the latest value waiting is sent next, so
  // a quick drag never queues more calls than the module answers.
  function coalescingSetter(name) {
    let waiting = null;
    let sending = false;
    return async (value) => {
      waiting = value;
      if (sending) return;
      sending = true;
      while (waiting !== null) {
        const next = waiting;
        waiting = null;
        await act(`setting ${name}`, (object) => object.set(name, next),
                  false);
      }
      sending = false;
      await refresh();
    };
  }
  const setFrequency = coalescingSetter("frequency");
  const setVolume = coalescingSetter("volume");

  let refreshing = false;

  async function refresh() {
    const embed = running();
    if (!embed || refreshing) return;
    refreshing = true;
    try {
      const object = embed.object;
      const [frequency, volume, status, loaded, settingsText] =
        await Promise.all([
          object.get("frequency"), object.get("volume"), object.get("status"),
          object.get("loaded"), object.get("settingsText")]);
      if (page.embed !== embed) return;
      Object.assign(page.module,
                    {frequency, volume, status, loaded, settingsText});
      if (document.activeElement !== controls.frequency &&
          document.activeElement !== controls.frequencySlider) {
        showFrequency(frequency);
      }
      if (document.activeElement !== controls.volume) showVolume(volume);
      showModuleState(page.module);
    } catch (e) {
      showCallError(embed, "reading the module's state", e);
    } finally {
      refreshing = false;
    }
  }

  async function readPageLocation() {
    const embed = running();
    if (!embed) return;
    try {
      page.module.pageLocation = await embed.object.get("pageLocation");
    } catch (e) {
      page.module.pageLocation = `(${e.message})`;
    }
    showModuleState(page.module);
  }

  controls.frequencySlider.addEventListener("input", () => {
    const frequency = sliderToFrequency(Number(controls.frequencySlider.value));
    controls.frequency.value = frequency;
    setFrequency(frequency);
  });
  controls.frequency.addEventListener("change", () => {
    const frequency = Number(controls.frequency.value);
    if (!Number.isFinite(frequency)) return;
    controls.frequencySlider.value = frequencyToSlider(
      Math.min(kMaxFrequency, Math.max(kMinFrequency, frequency)));
    setFrequency(frequency);
  });
  controls.volume.addEventListener("input", () => {
    const volume = Number(controls.volume.value);
    controls.volumeValue.textContent = volume.toFixed(2);
    setVolume(volume);
  });
  controls.form.addEventListener("submit", (event) => {
    event.preventDefault();
    const url = controls.settingsUrl.value.trim();
    act("load", (object) => object.call("load", url));
  });
  controls.play.addEventListener("click",
    () => act("play", (object) => object.call("play")));
  controls.stop.addEventListener("click",
    () => act("stop", (object) => object.call("stop")));
  controls.flavour.addEventListener("change", () => {
    namedModule = null;
    start();
  });
  exitBox.restart.addEventListener("click", () => restart());

  // ---- The module --------------------------------------------------------

  // The box over the page (null hides it), with a line of detail.
  function showExit(text, detail = "") {
    exitBox.text.textContent = text;
    exitBox.detail.textContent = detail;
    exitBox.detail.hidden = detail === "";
    exitBox.box.hidden = text === null;
  }

  // The module the page embeds, and how its messages name it.
  function moduleName() {
    return namedModule || kModules[controls.flavour.value];
  }

  function moduleLabel(name) {
    return Object.values(kModules).includes(name) ? "tone module" :
      `module "${name}"`;
  }

  // Hands the module the values preset by URL parameters, then shows what
  // it has.
  async function attach(embed) {
    page.embed = embed;
    page.state = "running";
    page.error = null;
    page.exit = null;
    showExit(null);
    showCallError(embed, "", null);
    embed.onexit = (report) => {
      if (page.embed !== embed) return;
      page.state = "ended";
      page.exit = report;
      showExit(Vesk.describeExit(report, moduleLabel(embed.module)));
    };
    const frequency = numberParam("frequency", kMinFrequency, kMaxFrequency);
    const volume = numberParam("volume", 0, 1);
    if (frequency !== null) {
      await act("setting frequency", (o) => o.set("frequency", frequency));
    }
    if (volume !== null) {
      await act("setting volume", (o) => o.set("volume", volume));
    }
    await readPageLocation();
    await refresh();
  }

  function failed(error) {
    page.state = "failed";
    page.error = error instanceof Error ? error.message : String(error);
    showExit(`The ${moduleLabel(moduleName())} could not start.`, page.error);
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
      // Nothing of the previous module is shown as the new one's.
      page.module = {frequency: null, volume: null, status: null,
                     loaded: null, pageLocation: null, settingsText: null};
      showExit(null);
      try {
        await attach(await Vesk.embed(el("tone-stage"), moduleName()));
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
    showExit(null);
    try {
      await embed.restart();
      await attach(embed);
    } catch (e) {
      failed(e);
    }
  }

  controls.flavour.value = params.get("flavour") === "i386" ? "i386" : "x86-64";
  if (params.has("settings")) {
    controls.settingsUrl.value = params.get("settings");
  }
  showFrequency(kMinFrequency);
  showVolume(0);
  showModuleState(page.module);
  start();
  setInterval(() => {
    if (!document.hidden) refresh();
  }, kRefreshMs);
})();
