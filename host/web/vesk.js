// The page library of vesk-host: embeds modules into a page, forwards page
// script's calls to their script objects, serves the modules' calls on page
// objects and draws their frames. Defines the global `Vesk`.
//
//   const embed = await Vesk.embed(element, "particle", {attributes});
//   await embed.object.call("init", 100000);
//   // One "paint" whenever the display can show its frame:
//   embed.animate(() => embed.object.call("paint", x, y, 300, true, true)
//                         .then((flushed) => flushed === 1));
//
// Frames are paced by the display: the page draws at most one frame per
// animation frame (the newest that arrived) and tells the host, in the
// animation frame after (on a display faster than 8 ms a frame, in the one
// that draws it), that it was shown; only then does the module's flush
// complete. `{pacing: "arrival"}` instead draws each frame as it
// arrives and acks it as it begins to arrive (for benchmarks that measure
// how many frames the path carries).
//
// One control WebSocket per page carries JSON messages for every embed (and
// their audio, as binary records); one long fetch() of the host's frame
// stream carries the pixels of all of them. The host's first message says
// the limits the library keeps to. host/web/PROTOCOL.md describes both.
//
// This file is the core: the connection, the embed's life and the public
// API. The rest loads on demand, as modules beside it (the host serves
// them from its own copy of the library with this file):
//   vesk-frames.js    the frame stream, drawing, acks, the frame loop
//   vesk-objects.js   values, module and page objects, their calls
//   vesk-input.js     mouse, wheel, keys and focus in the view
//   vesk-audio.js     audio records through Web Audio
// The first three load before the first embed starts (their classes are
// mixed into Embed); audio loads with the first audio record.
"use strict";

(function (global) {
  // Where this file came from: its parts sit beside it.
  const kLibraryUrl = document.currentScript?.src ?? location.href;

  function loadPart(name) {
    return import(new URL(name, kLibraryUrl).href);
  }

  // Adds the methods of |part|'s class to |target|'s prototype.
  function mixIn(target, part) {
    for (const name of Object.getOwnPropertyNames(part.prototype)) {
      if (name === "constructor") continue;
      Object.defineProperty(target.prototype, name,
        Object.getOwnPropertyDescriptor(part.prototype, name));
    }
  }

  // The parts every embed needs, loaded before the first one starts: each
  // a module beside this file whose class |mixin| is mixed into Embed, and
  // whose method |init| the Embed constructor calls (once the embed has its
  // canvas) and |close|, if given, Embed.close(). A further part is one more
  // line here.
  const kEmbedParts = [
    {file: "vesk-frames.js", mixin: "EmbedFrames", init: "_initFrames",
     close: "_closeFrames"},
    {file: "vesk-objects.js", mixin: "EmbedObjects", init: "_initObjects"},
    {file: "vesk-input.js", mixin: "EmbedInput", init: "_initInput",
     close: "_closeInput"},
  ];

  // The parts' modules by file, once loaded.
  let embedParts = null;
  function loadEmbedParts() {
    if (embedParts === null) {
      embedParts = Promise.all(kEmbedParts.map((part) => loadPart(part.file)))
        .then((modules) => {
          const loaded = {};
          kEmbedParts.forEach((part, i) => {
            mixIn(Embed, modules[i][part.mixin]);
            loaded[part.file] = modules[i];
          });
          return loaded;
        }, (e) => {
          embedParts = null;  // the next embed tries again
          throw new Error(`vesk: the page library did not load: ${e.message}`);
        });
    }
    return embedParts;
  }

  // The audio part, once loaded; the promise of it while it loads.
  let audioPart = null;
  let loadingAudioPart = null;
  function loadAudioPart() {
    if (loadingAudioPart === null) {
      loadingAudioPart = loadPart("vesk-audio.js").then((part) => {
        audioPart = part;
        return part;
      }, (e) => {
        loadingAudioPart = null;
        throw e;
      });
    }
    return loadingAudioPart;
  }

  // The limits the host's hello names (PROTOCOL.md, "hello"), each a
  // positive integer but framesAhead, which may be 0.
  const kLimitNames = ["messageBytes", "embedsPerSocket", "frameSide",
                       "framePixels", "framesAhead", "audioFrames"];

  function readLimits(limits) {
    if (limits === null || typeof limits !== "object") return null;
    const read = {};
    for (const name of kLimitNames) {
      const value = limits[name];
      if (!Number.isSafeInteger(value) || value < 0 ||
          (value === 0 && name !== "framesAhead")) {
        return null;
      }
      read[name] = value;
    }
    return Object.freeze(read);
  }

  // ---- Module objects --------------------------------------------------

  // A script object of a module, as page script sees it. Every operation
  // returns a promise; a module exception rejects it with an Error whose
  // message is the exception's text.
  class ModuleObject {
    constructor(embed, id, generation) {
      this._embed = embed;
      this._id = id;
      this._generation = generation;
    }
    get id() { return this._id; }
    call(name, ...args) {
      return this._request("call", {name, args});
    }
    construct(...args) { return this._request("construct", {args}); }
    get(name) { return this._request("get", {name}); }
    set(name, value) { return this._request("set", {name, value}); }
    has(name) { return this._request("has", {name}); }
    hasMethod(name) { return this._request("hasMethod", {name}); }
    remove(name) { return this._request("remove", {name}); }
    propertyNames() { return this._request("names", {}); }
    _request(action, fields) {
      return this._embed._objectRequest(this, action, fields);
    }
  }

  // ---- The control connection -------------------------------------------

  // The page's one control socket and frame stream, shared by its embeds.
  class Connection {
    constructor(parts) {
      this.embeds = new Map();
      this.embedsStarted = 0;
      this.closed = false;
      this.modules = [];
      // The host's limits, from its hello.
      this.limits = null;
      this._frames = new parts["vesk-frames.js"].FrameReader(this);
      // Audio records that came while the audio part loads.
      this._audioWaiting = [];

      const scheme = location.protocol === "https:" ? "wss:" : "ws:";
      this._socket = new WebSocket(`${scheme}//${location.host}/vesk/socket`);
      this.ready = new Promise((resolve, reject) => {
        this._resolveReady = resolve;
        this._rejectReady = reject;
      });
      this._socket.binaryType = "arraybuffer";
      this._socket.onmessage = (event) => {
        if (typeof event.data === "string") {
          this._onMessage(event.data);
        } else {
          this._onAudio(event.data);
        }
      };
      // The page never closes its socket while it is in use, so a close it
      // did not ask for means the host has gone: stopped, or ended.
      this._socket.onclose = (event) => this._onClose(
        `the host has stopped (its connection closed, code ${event.code})`,
        true);
      this._socket.onerror = () => {};
    }

    send(message) {
      if (this.closed || this._socket.readyState !== WebSocket.OPEN) {
        throw new Error("vesk: not connected to the host");
      }
      const text = JSON.stringify(message);
      const limit = this.limits.messageBytes;
      if (text.length > limit / 4 &&
          new TextEncoder().encode(text).length > limit) {
        throw new Error(`vesk: message larger than ${limit} bytes`);
      }
      this._socket.send(text);
    }

    close(reason) {
      if (this.closed) return;
      this._onClose(reason);
      try { this._socket.close(); } catch (e) { /* already closing */ }
    }

    // Closes a socket that no longer takes new embeds once none of its
    // embeds is in use.
    closeIfUnused() {
      if (this === sharedConnection || this.closed) return;
      for (const embed of this.embeds.values()) {
        if (!embed.closed) return;
      }
      this.close("all of its embeds were closed");
    }

    _onMessage(text) {
      let message;
      try {
        message = JSON.parse(text);
      } catch (e) {
        console.error("vesk: unreadable message from the host", e);
        return;
      }
      if (message === null || typeof message !== "object") return;
      if (message.op === "hello") {
        this.limits = readLimits(message.limits);
        if (this.limits === null) {
          this.close("the host named no protocol limits");
          return;
        }
        this.modules = Array.isArray(message.modules) ? message.modules : [];
        this._startFrames(message.frames);
        this._resolveReady(this);
        return;
      }
      if (message.op === "error") {
        console.error(`vesk: the host reports: ${message.message}`);
        return;
      }
      const embed = this.embeds.get(message.embed);
      if (!embed) return;
      try {
        embed._onMessage(message);
      } catch (e) {
        console.error("vesk: cannot handle a message of the host", e);
      }
    }

    // Audio records go to the audio part, loaded with the first of them.
    _onAudio(buffer) {
      if (audioPart !== null) {
        audioPart.playAudioRecord(this, buffer);
        return;
      }
      if (this._audioWaiting.push(buffer) > kMaxAudioWaiting) {
        this._audioWaiting.shift();
      }
      if (this._audioWaiting.length > 1) return;  // the part is on its way
      loadAudioPart().then((part) => {
        const records = this._audioWaiting;
        this._audioWaiting = [];
        for (const record of records) part.playAudioRecord(this, record);
      }, (e) => {
        this._audioWaiting = [];
        console.error("vesk: the audio part did not load", e);
      });
    }

    _startFrames(path) {
      if (typeof path !== "string" || !path.startsWith("/vesk/frames/")) {
        this.close("the host named no frame stream");
        return;
      }
      this._frames.run(path).then(
        () => this.close("the frame stream ended"),
        (e) => this.close(`the frame stream failed: ${e.message}`));
    }

    _onClose(reason, hostStopped = false) {
      if (this.closed) return;
      this.closed = true;
      this._frames.cancel();
      this._rejectReady(new Error(`vesk: ${reason}`));
      if (sharedConnection === this) sharedConnection = null;
      for (const embed of [...this.embeds.values()]) {
        embed._connectionLost(reason, hostStopped);
      }
    }
  }

  let sharedConnection = null;
  // The page's connection (for one more embed when |forEmbed|), once the
  // host has said hello. The host keeps every embed a socket has started,
  // closed ones too, up to the limit its hello names; past it new embeds go
  // to a fresh socket, and the old one closes with its last embed.
  async function connection(forEmbed = false) {
    const parts = await loadEmbedParts();
    for (;;) {
      if (sharedConnection === null || sharedConnection.closed) {
        sharedConnection = new Connection(parts);
      }
      const current = sharedConnection;
      await current.ready;
      if (!forEmbed) return current;
      if (current !== sharedConnection || current.closed) continue;
      if (current.embedsStarted < current.limits.embedsPerSocket) {
        current.embedsStarted++;
        return current;
      }
      sharedConnection = null;
      current.closeIfUnused();
    }
  }

  let nextEmbedId = 1;

  // Calls page script's |handler| (if it is a function) with |args|; an
  // exception it throws goes to the console. True when there was one.
  function callHandler(handler, ...args) {
    if (typeof handler !== "function") return false;
    try {
      handler(...args);
    } catch (e) {
      console.error(e);
    }
    return true;
  }

  const kPacings = ["display", "arrival"];
  const kResolutions = ["device", "css"];
  // Audio records kept while the audio part loads.
  const kMaxAudioWaiting = 64;

  // ---- One embedded module ---------------------------------------------
  //
  // The embed's life: its start, restart and close, its view, the host's
  // messages about it. Its frames (EmbedFrames, vesk-frames.js), its
  // objects (EmbedObjects, vesk-objects.js) and its input (EmbedInput,
  // vesk-input.js) are mixed in.

  class Embed {
    constructor(element, module, attributes, framesAhead, pacing, resolution) {
      this.module = module;
      this.resolution = resolution;
      this.attributes = attributes;
      this.pacing = pacing;
      // Display pacing acks a frame once it is shown, an animation frame
      // after it is drawn: the module runs one frame ahead, or it would
      // wait that animation frame before computing the next.
      this.framesAhead = pacing === "display" ? 1 : framesAhead;
      this.object = null;
      this.pid = null;
      this.onexit = null;
      // A line of the module's output ({stream, text}); without a handler
      // it goes to the console. After the host restarted the module in
      // place (vesk-host --watch), onrestart() with the new object.
      this.onoutput = null;
      this.onrestart = null;
      this.running = false;
      this.closed = false;
      this._id = nextEmbedId++;
      this._connection = null;
      this._generation = 0;
      this._start = null;
      if (element instanceof HTMLCanvasElement) {
        this.canvas = element;
        this._ownsCanvas = false;
      } else {
        this.canvas = document.createElement("canvas");
        this.canvas.style.display = "block";
        this.canvas.style.width = "100%";
        this.canvas.style.height = "100%";
        element.appendChild(this.canvas);
        this._ownsCanvas = true;
      }
      for (const part of kEmbedParts) this[part.init]();
      this._context = this.canvas.getContext("2d", {alpha: false});
      this._viewSize = this._measure();
      this._resizeObserver = new ResizeObserver(() => this._onResize());
      this._resizeObserver.observe(this.canvas);
    }

    get id() { return this._id; }

    // Ends the running module (if any) and starts it anew, with the same
    // attributes; resolves once the new instance is there.
    restart() {
      if (this.closed) return Promise.reject(new Error("vesk: embed closed"));
      return this._launch("restart");
    }

    // Shuts the module down. The embed cannot be used afterwards.
    close() {
      if (this.closed) return;
      this.closed = true;
      this._loop = null;
      this._waitingFrame = null;
      this._resizeObserver.disconnect();
      for (const part of kEmbedParts) {
        if (part.close) this[part.close]();
      }
      this._failPending("the embed was closed");
      if (audioPart !== null) audioPart.stopAudio(this);
      const starting = this._start !== null;
      if (this._start) {
        this._start.reject(new Error("vesk: embed closed"));
        this._start = null;
      }
      // The host keeps an embed whose module failed or ended (a restart
      // or a rebuild under --watch would start it again): it hears of
      // every close. No exit follows for a module not running.
      if (this._connection && !this._connection.closed &&
          this._connection.embeds.get(this._id) === this) {
        try {
          this._connection.send({op: "close", embed: this._id});
        } catch (e) { /* the connection is going anyway */ }
      }
      if (this._connection && !this.running && !starting) {
        this._connection.embeds.delete(this._id);
      }
      this.running = false;
      if (this._ownsCanvas) this.canvas.remove();
      if (this._connection) this._connection.closeIfUnused();
    }

    async _launch(op) {
      let connectionNow;
      if (this._connection && !this._connection.closed) {
        connectionNow = this._connection;
      } else {
        connectionNow = await connection(true);
        op = "embed";
      }
      if (this.framesAhead > connectionNow.limits.framesAhead) {
        throw new RangeError("Vesk.embed: framesAhead must be at most " +
                             connectionNow.limits.framesAhead);
      }
      if (!connectionNow.modules.includes(this.module)) {
        throw new Error(`vesk: the host offers no module "${this.module}" ` +
          `(it offers: ${connectionNow.modules.join(", ") || "none"})`);
      }
      this._connection = connectionNow;
      connectionNow.embeds.set(this._id, this);
      this._failPending("the module was restarted");
      this._forgetObjects();
      this._loop = null;
      // The old process's exit report is part of a restart, not news.
      this._restartingRunning = op === "restart" && this.running;
      this.running = false;
      this._viewSize = this._measure();
      const started = new Promise((resolve, reject) => {
        this._start = {resolve, reject};
      });
      const message = {op, embed: this._id};
      if (op === "embed") {
        Object.assign(message, {
          module: this.module,
          attributes: this.attributes,
          width: this._viewSize.width,
          height: this._viewSize.height,
          framesAhead: this.framesAhead,
          // The address the module's relative URLs resolve against.
          pageUrl: location.href,
        });
      }
      connectionNow.send(message);
      await started;
      // A restarted module starts with the embed's first size, and the view
      // may have changed while the module started: say the size now.
      const size = this._measure();
      if (op === "restart" || size.width !== this._viewSize.width ||
          size.height !== this._viewSize.height) {
        this._viewSize = size;
        this._connection.send({op: "view", embed: this._id,
                               width: size.width, height: size.height});
      }
      return this;
    }

    _onResize() {
      if (this.closed) return;
      const size = this._measure();
      if (size.width === this._viewSize.width &&
          size.height === this._viewSize.height) {
        return;
      }
      this._viewSize = size;
      if (!this.running) return;  // The next start sends the size.
      try {
        this._connection.send({op: "view", embed: this._id,
                               width: size.width, height: size.height});
      } catch (e) { /* the exit report follows */ }
    }

    // ---- The host's messages ----------------------------------------------

    _onMessage(message) {
      switch (message.op) {
        case "embedded":
          this._restartingRunning = false;
          this.pid = message.pid;
          this.running = true;
          this.object = this._decode(message.object);
          this._inputStarted();
          if (this._start) this._start.resolve();
          this._start = null;
          return;
        case "embedFailed":
          this._restartingRunning = false;
          this.running = false;
          if (this._start) {
            this._start.reject(new Error(
              `vesk: module "${this.module}" could not start: ` +
              `${message.message}`));
          }
          this._start = null;
          return;
        case "reply":
          this._onReply(message);
          return;
        case "input":
          this._onInputAnswer(message);
          return;
        case "pageRequest":
          this._onPageRequest(message);
          return;
        case "output":
          this._onOutput(message);
          return;
        case "restart":
          this._onRestarted(message);
          return;
        case "exit":
          this._onExit({
            status: message.status ?? null,
            signal: message.signal ?? null,
            message: String(message.message ?? "the module ended"),
          });
          return;
      }
    }

    // A line of the module's standard output or error, or the host's line
    // about them (stream "host": how many lines it held back), escaped by
    // the host.
    _onOutput(message) {
      const stream = ["stdout", "stderr", "host"].includes(message.stream) ?
        message.stream : "host";
      const text = String(message.text ?? "");
      if (callHandler(this.onoutput, {stream, text})) return;
      const prefix = stream === "host" ? "vesk-host:" :
        `[${this.module} ${this.pid ?? "starting"}]`;
      const line = text === "" ? prefix : `${prefix} ${text}`;
      if (stream === "stdout") {
        console.log(line);
      } else {
        console.warn(line);
      }
    }

    // The host ended the module and started it anew in place, its file
    // having changed: the old module's objects and calls are gone, the
    // frame loop stops, and the page hears of it to set the new one up.
    _onRestarted(message) {
      if (this.closed) return;
      this._failPending("the module was restarted");
      this._forgetObjects();
      this._loop = null;
      this.pid = message.pid;
      this.running = true;
      this.object = this._decode(message.object);
      // What the old module handled no longer counts, and the new one
      // hears that its view has the focus.
      this._inputStarted();
      // The new module has the last view the host was given; the canvas
      // may have changed while no module ran.
      this._viewSize = this._measure();
      try {
        this._connection.send({op: "view", embed: this._id,
                               width: this._viewSize.width,
                               height: this._viewSize.height});
      } catch (e) { /* the exit report follows */ }
      callHandler(this.onrestart);
    }

    _onExit(report) {
      if (this._restartingRunning) {
        this._restartingRunning = false;
        return;
      }
      if (this.closed && this._connection) {
        this._connection.embeds.delete(this._id);
      }
      const wasStarting = this._start !== null;
      this.running = false;
      this.pid = null;
      this._failPending(report.message);
      if (wasStarting) {
        this._start.reject(new Error(
          `vesk: module "${this.module}" could not start: ${report.message}`));
        this._start = null;
      }
      if (typeof this.onexit === "function") {
        try {
          this.onexit(report);
        } catch (e) {
          console.error(e);
        }
      }
    }

    _connectionLost(reason, hostStopped) {
      if (this._connection) this._connection.embeds.delete(this._id);
      this._connection = null;
      if (this.running || this._start) {
        this._onExit({status: null, signal: null, message: reason,
                      hostStopped});
      }
    }
  }

  // What the embed's audio graph has received: null before any audio.
  Object.defineProperty(Embed.prototype, "audio", {
    get() { return audioPart === null ? null : audioPart.audioStats(this); },
  });

  function resumeAudio() {
    return loadAudioPart().then((part) => part.resumeAudio());
  }

  // Embeds |module| into |element| (a canvas, or a container that receives
  // a canvas filling it). Resolves with the Embed once the module's
  // instance exists; rejects with an Error when it cannot start.
  //
  // |attributes| reach the module's instance as its embed attributes (names
  // and values as strings).
  //
  // |options.pacing| (default "display"): "display" draws at most one frame
  // per animation frame, the newest that arrived, and completes a flush once
  // the frame before it has been shown, so the module computes the next
  // frame while the current one travels and is drawn. "arrival" draws each
  // frame as it arrives and completes flushes as frames begin to arrive
  // (the module runs as fast as frames travel, shown or not).
  // |options.framesAhead| (arrival pacing; 0 or 1, default 0): how many
  // frames the module may compute ahead of the page. With 0 a flush
  // completes once its frame begins to arrive; with 1 once the frame before
  // it does, so the module computes while two of its frames travel: more
  // frames per second when the trip to the page is long beside the
  // module's work, one frame more latency. Display pacing always runs one
  // frame ahead.
  // |options.resolution| (default "device"): "device" makes the view the
  // element's size in device pixels (its CSS size times devicePixelRatio,
  // rounded, followed as either changes), the canvas's backing store that
  // size drawn at the CSS size, sharp on a dense screen; "css" makes it the
  // CSS size. Input coordinates are in the view's pixels either way.
  async function embed(element, module, attributes = {}, options = {}) {
    if (!(element instanceof Element)) {
      throw new TypeError("Vesk.embed: the first argument must be an element");
    }
    if (typeof module !== "string" || module === "") {
      throw new TypeError("Vesk.embed: the module must be a name");
    }
    const textAttributes = {};
    for (const [key, value] of Object.entries(attributes || {})) {
      textAttributes[key] = String(value);
    }
    const framesAhead = (options && options.framesAhead) ?? 0;
    if (!Number.isInteger(framesAhead) || framesAhead < 0) {
      throw new RangeError("Vesk.embed: framesAhead must be 0 or 1");
    }
    const pacing = (options && options.pacing) ?? "display";
    if (!kPacings.includes(pacing)) {
      throw new RangeError(
        `Vesk.embed: pacing must be one of ${kPacings.join(", ")}`);
    }
    const resolution = (options && options.resolution) ?? "device";
    if (!kResolutions.includes(resolution)) {
      throw new RangeError(
        `Vesk.embed: resolution must be one of ${kResolutions.join(", ")}`);
    }
    await loadEmbedParts();
    const instance = new Embed(element, module, textAttributes, framesAhead,
                               pacing, resolution);
    try {
      await instance._launch("embed");
    } catch (e) {
      instance.close();
      throw e;
    }
    return instance;
  }

  // A sentence for an embed's exit report ({status, signal, message,
  // hostStopped}),
  // naming the module as |what|. The host's message words the whole exit
  // once ("module killed by signal 11 (Segmentation fault) at CrashNow
  // (crash.cc:12) <- main", "module exited with status 1", "module ended:
  // the host has stopped"); only its subject is replaced: "The tone module
  // was killed by signal 11 (...) at ...". A report of a lost connection
  // (hostStopped) says that the host has stopped.
  function describeExit(report, what) {
    const message = String(report.message ?? "");
    // Not the module's doing: say so rather than blame it.
    if (report.hostStopped) {
      return `The host has stopped, so the ${what} no longer runs ` +
          `(${message}).`;
    }
    const subject = "module ";
    if (message.startsWith(subject)) {
      const rest = message.slice(subject.length);
      return `The ${what} ${rest.startsWith("killed ") ? "was " : ""}${rest}.`;
    }
    return `The ${what} stopped: ${message}.`;
  }

  async function modules() {
    return (await connection()).modules.slice();
  }

  global.Vesk = Object.freeze({
    embed, modules, ModuleObject, resumeAudio, describeExit,
  });
})(window);
