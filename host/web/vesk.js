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
// stream carries the pixels of all of them.
// host/web/PROTOCOL.md describes both.
"use strict";

(function (global) {
  const kFrameMagic = 0x52464b56;
  const kFrameHeaderBytes = 24;
  // Larger frames than this are taken as a broken stream, not allocated.
  const kMaxFrameSide = 16384;
  const kMaxFramePixels = 64 * 1024 * 1024;
  const kMaxMessageBytes = 1024 * 1024;
  const kWindowObjectId = 1;
  // How many embeds the host lets one socket start.
  const kEmbedsPerSocket = 16;

  // ---- Values crossing the socket ------------------------------------

  function isInt32(n) {
    return Number.isInteger(n) && n >= -2147483648 && n <= 2147483647 &&
      !Object.is(n, -0);
  }

  function encodeNumber(n) {
    if (Number.isNaN(n)) return {double: "NaN"};
    if (n === Infinity) return {double: "Infinity"};
    if (n === -Infinity) return {double: "-Infinity"};
    if (Object.is(n, -0)) return {double: "-0"};
    return n;
  }

  function decodeDouble(text) {
    switch (text) {
      case "NaN": return NaN;
      case "Infinity": return Infinity;
      case "-Infinity": return -Infinity;
      case "-0": return -0;
    }
    throw new Error(`vesk: bad double value ${JSON.stringify(text)}`);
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

  // ---- Page objects the module may use ---------------------------------

  // The page objects handed to one embed's module, by id. The module names
  // them by these ids; 1 is always `window`. Each handing-over counts, and
  // the module's "deallocate" gives one count back.
  class PageObjectTable {
    constructor() { this.reset(); }
    reset() {
      this._byId = new Map([[kWindowObjectId, {object: global, count: 1}]]);
      this._idOf = new Map([[global, kWindowObjectId]]);
      this._nextId = 2;
    }
    idFor(object) {
      let id = this._idOf.get(object);
      if (id === undefined) {
        id = this._nextId++;
        this._idOf.set(object, id);
        this._byId.set(id, {object, count: 0});
      }
      this._byId.get(id).count++;
      return id;
    }
    lookup(id) {
      const entry = this._byId.get(id);
      return entry ? entry.object : undefined;
    }
    release(id) {
      if (id === kWindowObjectId) return;
      const entry = this._byId.get(id);
      if (!entry) return;
      if (--entry.count > 0) return;
      this._byId.delete(id);
      this._idOf.delete(entry.object);
    }
    get size() { return this._byId.size; }
  }

  // ---- Frame stream ----------------------------------------------------

  // Checks a record head (24 bytes at |h|[|base|..]) and returns its fields,
  // or throws for a broken stream.
  function parseFrameHead(h, base) {
    const u32 = (i) => (h[base + i] | (h[base + i + 1] << 8) |
      (h[base + i + 2] << 16) | (h[base + i + 3] << 24)) >>> 0;
    const magic = u32(0);
    const embedId = u32(4);
    const seq = u32(8);
    const width = u32(12);
    const height = u32(16);
    const byteCount = u32(20);
    if (magic !== kFrameMagic || width > kMaxFrameSide ||
        height > kMaxFrameSide || width * height > kMaxFramePixels ||
        byteCount !== width * height * 4) {
      throw new Error("frame stream: malformed frame record");
    }
    return {embedId, seq, width, height, byteCount};
  }

  // Reads the host's frame stream: records back to back, each a 24-byte
  // header and width * height * 4 bytes of RGBA.
  //
  // Where the browser offers it, the stream is read with a BYOB reader:
  // each record's pixels land straight in a buffer of its embed, which
  // becomes the ImageData that is drawn, so no chunk is allocated or copied
  // in script (in Chromium this moves frames several times faster than
  // the default reader, whose every chunk is a fresh buffer to copy and
  // collect). Otherwise chunks are copied into the embed's ImageData.
  class FrameReader {
    constructor(connection) {
      this._connection = connection;
      this._reader = null;
      // Default-reader state: a head split across chunks, and the record
      // being read with its target bytes (null: skip them).
      this._header = new Uint8Array(kFrameHeaderBytes);
      this._headerFill = 0;
      this._target = null;
      this._remaining = 0;
      this._record = null;
    }

    async run(url) {
      const response = await fetch(url, {cache: "no-store"});
      if (!response.ok) {
        throw new Error(`frame stream: HTTP ${response.status}`);
      }
      let byob = null;
      try {
        byob = response.body.getReader({mode: "byob"});
      } catch (e) {
        byob = null;  // not a byte stream here
      }
      if (byob !== null) {
        this._reader = byob;
        await this._runByob(byob);
        return;
      }
      const reader = response.body.getReader();
      this._reader = reader;
      for (;;) {
        const {value, done} = await reader.read();
        if (done) return;
        this._consume(value);
      }
    }

    cancel() {
      if (this._reader) this._reader.cancel().catch(() => {});
    }

    // ---- BYOB path

    // Fills |length| bytes of |buffer| from |offset|; resolves with the
    // buffer (a read hands back a new ArrayBuffer over the same memory), or
    // null at the end of the stream.
    async _fill(reader, buffer, offset, length) {
      const end = offset + length;
      while (offset < end) {
        const {value, done} =
          await reader.read(new Uint8Array(buffer, offset, end - offset));
        if (done || value === undefined) return null;
        buffer = value.buffer;
        offset += value.byteLength;
      }
      return buffer;
    }

    async _runByob(reader) {
      let head = new ArrayBuffer(kFrameHeaderBytes);
      let scratch = null;  // for records of embeds that are gone
      for (;;) {
        head = await this._fill(reader, head, 0, kFrameHeaderBytes);
        if (head === null) return;
        const record = parseFrameHead(new Uint8Array(head), 0);
        const embed = this._connection.embeds.get(record.embedId);
        if (embed) embed._frameBegun(record.seq);
        let pixels = embed ? embed._takeFrameBuffer(record.byteCount) : null;
        if (pixels === null) {
          // Skipped in pieces of at most 1 MiB.
          let left = record.byteCount;
          while (left > 0) {
            const take = Math.min(left, 1024 * 1024);
            if (scratch === null || scratch.byteLength < take) {
              scratch = new ArrayBuffer(1024 * 1024);
            }
            scratch = await this._fill(reader, scratch, 0, take);
            if (scratch === null) return;
            left -= take;
          }
        } else if (record.byteCount !== 0) {
          pixels = await this._fill(reader, pixels, 0, record.byteCount);
          if (pixels === null) return;
        }
        // The embed may have gone while its pixels arrived.
        const still = this._connection.embeds.get(record.embedId);
        if (still) {
          still._frameArrived(record.seq, record.width, record.height, pixels);
        }
      }
    }

    // ---- Default-reader path

    _consume(chunk) {
      let at = 0;
      const end = chunk.length;
      while (at < end) {
        if (this._record === null) {
          at = this._readHeader(chunk, at);
          continue;
        }
        const take = Math.min(this._remaining, end - at);
        if (this._target !== null) {
          const offset = this._target.length - this._remaining;
          this._target.set(chunk.subarray(at, at + take), offset);
        }
        at += take;
        this._remaining -= take;
        if (this._remaining === 0) this._finishRecord();
      }
    }

    _readHeader(chunk, at) {
      let h;
      let base;
      if (this._headerFill === 0 && chunk.length - at >= kFrameHeaderBytes) {
        h = chunk;
        base = at;
        at += kFrameHeaderBytes;
      } else {
        const take = Math.min(kFrameHeaderBytes - this._headerFill,
                              chunk.length - at);
        this._header.set(chunk.subarray(at, at + take), this._headerFill);
        this._headerFill += take;
        at += take;
        if (this._headerFill < kFrameHeaderBytes) return at;
        this._headerFill = 0;
        h = this._header;
        base = 0;
      }
      const record = parseFrameHead(h, base);
      this._record = record;
      const embed = this._connection.embeds.get(record.embedId);
      this._target = embed ? embed._frameTarget(record.byteCount) : null;
      this._remaining = record.byteCount;
      if (embed) embed._frameBegun(record.seq);
      if (record.byteCount === 0) this._finishRecord();
      return at;
    }

    _finishRecord() {
      const record = this._record;
      const target = this._target;
      this._record = null;
      this._target = null;
      const embed = this._connection.embeds.get(record.embedId);
      if (embed) {
        embed._frameArrived(record.seq, record.width, record.height,
                            target === null ? null : target.buffer);
      }
    }
  }

  // ---- The control connection -------------------------------------------

  // The page's one control socket and frame stream, shared by its embeds.
  class Connection {
    constructor() {
      this.embeds = new Map();
      this.embedsStarted = 0;
      this.closed = false;
      this.modules = [];
      this._frames = new FrameReader(this);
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
          playAudioRecord(this, event.data);
        }
      };
      this._socket.onclose = (event) => this._onClose(
        `connection to the host closed (code ${event.code})`);
      this._socket.onerror = () => {};
    }

    send(message) {
      if (this.closed || this._socket.readyState !== WebSocket.OPEN) {
        throw new Error("vesk: not connected to the host");
      }
      const text = JSON.stringify(message);
      if (text.length > kMaxMessageBytes / 4 &&
          new TextEncoder().encode(text).length > kMaxMessageBytes) {
        throw new Error("vesk: message larger than 1 MiB");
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

    _startFrames(path) {
      if (typeof path !== "string" || !path.startsWith("/vesk/frames/")) {
        this.close("the host named no frame stream");
        return;
      }
      this._frames.run(path).then(
        () => this.close("the frame stream ended"),
        (e) => this.close(`the frame stream failed: ${e.message}`));
    }

    _onClose(reason) {
      if (this.closed) return;
      this.closed = true;
      this._frames.cancel();
      this._rejectReady(new Error(`vesk: ${reason}`));
      if (sharedConnection === this) sharedConnection = null;
      for (const embed of [...this.embeds.values()]) {
        embed._connectionLost(reason);
      }
    }
  }

  let sharedConnection = null;
  // The page's connection (for one more embed when |forEmbed|). The host
  // keeps every embed a socket has started, closed ones too, up to a
  // limit; past it new embeds go to a fresh socket, and the old one closes
  // with its last embed.
  function connection(forEmbed = false) {
    const current = sharedConnection;
    if (forEmbed && current !== null && !current.closed &&
        current.embedsStarted >= kEmbedsPerSocket) {
      sharedConnection = null;
      current.closeIfUnused();
    }
    if (sharedConnection === null || sharedConnection.closed) {
      sharedConnection = new Connection();
    }
    if (forEmbed) sharedConnection.embedsStarted++;
    return sharedConnection.ready;
  }

  let nextEmbedId = 1;

  // ---- The display's clock ---------------------------------------------
  //
  // One requestAnimationFrame callback serves every embed of the page that
  // has something to do at the display's pace: a frame to draw, a drawn
  // frame to report shown, or a frame loop (Embed.animate). It stops asking
  // for animation frames when none has, so an idle page costs nothing.
  //
  // Frames are read and drawn on the page's main thread. A worker drawing
  // into an OffscreenCanvas was measured against it (headless Chromium,
  // software compositing, 100,000 particles, 800 x 600): with the display's
  // cap on both show 60 frames a second at about a third of a processor in
  // all (host, module and browser); uncapped, the worker's own animation
  // frames ran free (about 6,000 a second), so it drew 650 frames a second
  // of which the page showed about 58 (its animation frames), at 3.0
  // processors, while the main thread drew 53, each of them shown, at 0.5.
  // A worker shows no more frames and cannot tell which it showed.

  const kPacings = ["display", "arrival"];
  // Frames a frame loop may have asked for that have not arrived yet.
  // Display pacing keeps one in flight while the page draws and shows the
  // one before, or two while its frames take longer to come than an
  // animation frame lasts (a display faster than the module: an uncapped
  // browser, say); arrival pacing two that have not begun to arrive (one
  // arriving, one computed after it), and no more calls out.
  const kDisplayFramesInFlight = 1;
  const kDisplayFramesInFlightFast = 2;
  const kLoopFramesOnTheWay = 2;
  // The host completes a display-paced module's flush once the frame
  // before it has been acked as shown (it runs one frame ahead): a frame
  // asked for more than two frames past the latest ack would find the
  // flush before it still pending, and be computed but never sent.
  const kDisplayFramesPastAcked = 2;
  // Running averages (weight of the newest sample) of the display's
  // animation-frame interval and of the loop's ask-to-answer time, which
  // choose between one and two frames in flight.
  const kAverageWeight = 0.1;
  // An animation frame that changes nothing on the page lets Chromium
  // fall back to its 60 Hz clock for the next one, even with its frame-rate
  // limit off: uncapped, a rAF with no new frame came ~17 ms after one
  // that drew, and a page whose frames take longer than its animation
  // frames to come (two animation frames per frame) showed ~55 frames a
  // second. While animation frames come faster than this, one that has no
  // new frame to draw puts one pixel of the shown frame back (a 1 x 1
  // damage, nothing visible), so the display keeps its pace. At a 60 Hz
  // cap it never does.
  const kFastDisplayMs = 8;
  // A frame loop that has waited this long for its frames no longer counts
  // them: the module may have flushed nothing, or its frame never came.
  const kLoopStallMs = 250;

  const clockEmbeds = new Set();
  let clockRequested = false;
  // The last animation frame's time, while the clock runs without a pause.
  let lastAnimationFrameAt = null;

  function wakeClock(embed) {
    clockEmbeds.add(embed);
    if (clockRequested) return;
    clockRequested = true;
    requestAnimationFrame(onAnimationFrame);
  }

  function onAnimationFrame(now) {
    clockRequested = false;
    const interval = lastAnimationFrameAt === null ? null :
      now - lastAnimationFrameAt;
    lastAnimationFrameAt = now;
    for (const embed of [...clockEmbeds]) {
      let again = false;
      try {
        again = embed._onAnimationFrame(now, interval);
      } catch (e) {
        console.error(e);
      }
      if (!again) clockEmbeds.delete(embed);
    }
    if (clockEmbeds.size > 0 && !clockRequested) {
      clockRequested = true;
      requestAnimationFrame(onAnimationFrame);
    }
    // A clock that stops measures no interval across its pause.
    if (!clockRequested) lastAnimationFrameAt = null;
  }

  // ---- One embedded module ---------------------------------------------

  class Embed {
    constructor(element, module, attributes, framesAhead, pacing) {
      this.module = module;
      this.attributes = attributes;
      this.pacing = pacing;
      // Display pacing acks a frame once it is shown, an animation frame
      // after it is drawn: the module runs one frame ahead, or it would
      // wait that animation frame before computing the next.
      this.framesAhead = pacing === "display" ? 1 : framesAhead;
      this.object = null;
      this.pid = null;
      this.onexit = null;
      // Called after each frame is on the canvas, with its frame number.
      this.onframe = null;
      // Called when a frame begins to arrive (every earlier frame is on
      // the canvas by then), with its frame number.
      this.onframebegin = null;
      this.framesBegun = 0;
      // The host's number of the latest frame begun: it counts every frame
      // the module presented, so it also moves past frames the host
      // replaced by newer ones before sending them.
      this.lastFrameSeq = 0;
      this.framesDrawn = 0;
      // Animation frames that showed a frame drawn since the one before:
      // the frames the display showed.
      this.framesShown = 0;
      // Frames that arrived whole, and those of them replaced by a newer
      // one before an animation frame could draw them (display pacing).
      this.framesArrived = 0;
      this.framesDropped = 0;
      // The host's numbers of the latest frame that arrived whole, and of
      // the latest reported shown (display pacing).
      this.lastArrivedSeq = 0;
      this.lastShownSeq = 0;
      // "paint" round trips: the last one, and how many took how long in
      // all (for averages over a stretch of time).
      this.lastPaintRoundTripMs = 0;
      this.paintRoundTrips = 0;
      this.paintRoundTripTotalMs = 0;
      this.lastFrameSize = {width: 0, height: 0};
      this.running = false;
      this.closed = false;
      this._id = nextEmbedId++;
      this._connection = null;
      this._generation = 0;
      this._seq = 0;
      this._pending = new Map();
      this._start = null;
      this._objects = new Map();
      this._pageObjects = new PageObjectTable();
      // Pixel buffers frames are read into, free for the next frame; the
      // frame waiting for an animation frame keeps its own.
      this._spareBuffers = [];
      // Display pacing: the newest frame not drawn yet, {seq, width,
      // height, buffer}; the frame drawn in the last animation frame, to be
      // reported shown in the next.
      this._waitingFrame = null;
      this._drawnSeq = 0;
      // The host's number of the latest frame acked to it.
      this._ackedSeq = 0;
      // Display pacing: the running average of the display's
      // animation-frame interval (null before two animation frames), and
      // the top-left pixel of the frame on the canvas, which an animation
      // frame with nothing new puts back (see kFastDisplayMs).
      this._frameIntervalMs = null;
      this._touchPixel = null;
      // Arrival pacing: frames drawn since the last animation frame.
      this._drawnSinceAnimationFrame = 0;
      this._loop = null;  // the frame loop (animate)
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
      this._context = this.canvas.getContext("2d", {alpha: false});
      this._viewSize = this._measure();
      this._resizeObserver = new ResizeObserver(() => this._onResize());
      this._resizeObserver.observe(this.canvas);
    }

    get id() { return this._id; }

    // Keeps the module making frames: |produce(now)| asks for one frame
    // (e.g. calls "paint") and returns a promise of whether the module
    // flushed one. With display pacing it is called from animation frames
    // only, at most once per animation frame, and only once the frame it
    // asked for before has arrived: the module computes the next frame
    // while the current one is drawn and shown, one frame is in flight,
    // and no frame is made that the display would not show (two arriving
    // between animation frames would leave the older one undrawn). While
    // its answers take longer than an animation frame lasts (a display
    // faster than the module), two frames may be in flight: they still
    // arrive an animation frame or more apart. With
    // arrival pacing it is called whenever fewer than two of its frames
    // have still to begin arriving (and fewer than two calls are out), so
    // the module never idles waiting for the page. `animate(null)` stops
    // the loop; a restart stops it too.
    animate(produce) {
      if (produce !== null && typeof produce !== "function") {
        throw new TypeError("Embed.animate: produce must be a function");
      }
      this._loop = produce === null ? null : {
        produce,
        inFlight: 0,        // asks not answered yet
        flushed: 0,         // asks that flushed a frame
        // The host's frame number before the loop's first frame.
        base: Math.max(this.lastFrameSeq, this.lastShownSeq, this._ackedSeq,
                       this.lastArrivedSeq),
        stalledSince: null,
        // Running average of the time from an ask to its answer (null
        // before the first answer).
        answerMs: null,
      };
      if (this._loop !== null) wakeClock(this);
    }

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
      this._failPending("the embed was closed");
      stopAudio(this);
      const starting = this._start !== null;
      if (this._start) {
        this._start.reject(new Error("vesk: embed closed"));
        this._start = null;
      }
      if (this._connection && !this.running && !starting) {
        this._connection.embeds.delete(this._id);
      } else if (this._connection && !this._connection.closed) {
        try {
          this._connection.send({op: "close", embed: this._id});
        } catch (e) { /* the connection is going anyway */ }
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

    // The view is the canvas's CSS size (an owned canvas fills its
    // container).
    _measure() {
      return {width: this.canvas.clientWidth, height: this.canvas.clientHeight};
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

    _forgetObjects() {
      this._generation++;
      this._objects.clear();
      this._pageObjects.reset();
      this.object = null;
    }

    _failPending(reason) {
      const pending = this._pending;
      this._pending = new Map();
      for (const request of pending.values()) {
        request.reject(new Error(`vesk: ${reason}`));
      }
    }

    // ---- Values --------------------------------------------------------

    _encode(value) {
      switch (typeof value) {
        case "undefined": return {undefined: true};
        case "boolean": return value;
        case "string": return value;
        case "number": return encodeNumber(value);
        case "object":
        case "function":
          if (value === null) return null;
          if (value instanceof ModuleObject) {
            if (value._embed !== this ||
                value._generation !== this._generation) {
              throw new Error("vesk: a module object can only go back to " +
                "the module process that made it");
            }
            return {object: value._id};
          }
          return {pageObject: this._pageObjects.idFor(value)};
      }
      throw new TypeError(`vesk: a ${typeof value} cannot cross to a module`);
    }

    _decode(value) {
      if (value === null || typeof value !== "object") return value;
      if (value.undefined === true) return undefined;
      if (typeof value.double === "string") return decodeDouble(value.double);
      if (typeof value.object === "string") {
        let proxy = this._objects.get(value.object);
        if (!proxy) {
          proxy = new ModuleObject(this, value.object, this._generation);
          this._objects.set(value.object, proxy);
        }
        return proxy;
      }
      if (typeof value.pageObject === "number") {
        return this._pageObjects.lookup(value.pageObject);
      }
      throw new Error(`vesk: unknown value ${JSON.stringify(value)}`);
    }

    // ---- Page script -> module object ------------------------------------

    _objectRequest(target, action, fields) {
      if (this.closed) {
        return Promise.reject(new Error("vesk: embed closed"));
      }
      if (target._generation !== this._generation || !this.running) {
        return Promise.reject(new Error(
          "vesk: the module process that made this object has ended"));
      }
      const seq = ++this._seq;
      const message = {op: "object", embed: this._id, seq,
                       object: target._id, action};
      try {
        if ("name" in fields) message.name = this._encode(fields.name);
        if ("value" in fields) message.value = this._encode(fields.value);
        if ("args" in fields) {
          message.args = fields.args.map((a) => this._encode(a));
        }
        this._connection.send(message);
      } catch (e) {
        return Promise.reject(e);
      }
      const isPaint = action === "call" && fields.name === "paint";
      const sentAt = performance.now();
      return new Promise((resolve, reject) => {
        this._pending.set(seq, {resolve, reject, isPaint, sentAt});
      });
    }

    _onReply(message) {
      const request = this._pending.get(message.seq);
      if (!request) return;
      this._pending.delete(message.seq);
      if (request.isPaint) {
        const ms = performance.now() - request.sentAt;
        this.lastPaintRoundTripMs = ms;
        this.paintRoundTrips++;
        this.paintRoundTripTotalMs += ms;
      }
      if (typeof message.exception === "string") {
        const error = new Error(message.exception);
        error.moduleException = true;
        request.reject(error);
      } else if (typeof message.failure === "string") {
        request.reject(new Error(`vesk: ${message.failure}`));
      } else if (Array.isArray(message.values)) {
        try {
          request.resolve(message.values.map((v) => this._decode(v)));
        } catch (e) {
          request.reject(e);
        }
      } else {
        try {
          request.resolve(this._decode(message.value));
        } catch (e) {
          request.reject(e);
        }
      }
    }

    // ---- Module -> page objects (answered at once) -----------------------

    _onPageRequest(message) {
      const reply = {op: "pageReply", embed: this._id, seq: message.seq};
      try {
        const result = this._servePageRequest(message);
        if (message.action === "names") {
          reply.values = result;
        } else {
          reply.value = result;
        }
      } catch (e) {
        reply.exception = String(e && e.message !== undefined ? e.message : e);
      }
      try {
        this._connection.send(reply);
      } catch (e) {
        // A reply too large for the socket becomes an exception instead.
        delete reply.value;
        delete reply.values;
        reply.exception = String(e.message);
        this._connection.send(reply);
      }
    }

    _servePageRequest(message) {
      const target = this._pageObjects.lookup(message.object);
      if (message.action === "deallocate") {
        this._pageObjects.release(message.object);
        return {undefined: true};
      }
      if (target === undefined) {
        throw new Error(`no page object ${message.object}`);
      }
      const name = this._decode(message.name);
      const key = typeof name === "number" ? String(name) : name;
      const args = Array.isArray(message.args) ?
        message.args.map((a) => this._decode(a)) : [];
      switch (message.action) {
        case "has":
          return typeof key === "string" && key in Object(target);
        case "hasMethod":
          return typeof key === "string" &&
            typeof Object(target)[key] === "function";
        case "get":
          return this._encode(target[key]);
        case "set":
          target[key] = this._decode(message.value);
          return {undefined: true};
        case "remove":
          if (!delete target[key]) throw new Error(`cannot remove ${key}`);
          return {undefined: true};
        case "names":
          return Object.keys(target).map((k) => this._encode(k));
        case "call": {
          if (name === undefined || name === "") {
            if (typeof target !== "function") {
              throw new Error("the object is not a function");
            }
            return this._encode(target(...args));
          }
          const method = target[key];
          if (typeof method !== "function") {
            throw new Error(`${String(key)} is not a function`);
          }
          return this._encode(method.apply(target, args));
        }
        case "construct":
          if (typeof target !== "function") {
            throw new Error("the object is not a constructor");
          }
          return this._encode(new target(...args));
      }
      throw new Error(`unknown action ${String(message.action)}`);
    }

    // ---- Messages and frames ---------------------------------------------

    _onMessage(message) {
      switch (message.op) {
        case "embedded":
          this._restartingRunning = false;
          this.pid = message.pid;
          this.running = true;
          this.object = this._decode(message.object);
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
        case "pageRequest":
          this._onPageRequest(message);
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

    _connectionLost(reason) {
      if (this._connection) this._connection.embeds.delete(this._id);
      this._connection = null;
      if (this.running || this._start) {
        this._onExit({status: null, signal: null, message: reason});
      }
    }

    // The bytes a frame of |byteCount| bytes is read into by the default
    // reader (null for an empty frame); handed back to _frameArrived.
    _frameTarget(byteCount) {
      const buffer = this._takeFrameBuffer(byteCount);
      return buffer === null ? null : new Uint8Array(buffer);
    }

    // A frame's record head is in. With arrival pacing the page says so
    // at once: the frames before it are drawn, so the host may let the
    // module go on to the next frame while this one's pixels travel. A
    // module may flush while it starts (from its first view), before the
    // page has heard that it runs: that frame is acknowledged too, or its
    // flush would never complete. Display pacing acks frames once shown
    // (_onAnimationFrame).
    _frameBegun(seq) {
      this.framesBegun++;
      this.lastFrameSeq = seq;
      if (this.pacing === "arrival") {
        this._ackedSeq = Math.max(this._ackedSeq, seq);
        this._ack("receiving", seq);
      }
      if (typeof this.onframebegin === "function") {
        try {
          this.onframebegin(seq);
        } catch (e) {
          console.error(e);
        }
      }
      if (this.pacing === "arrival" && this._loop !== null) {
        this._driveLoop(performance.now(), false);
      }
    }

    _ack(op, seq) {
      if ((this.running || this._start !== null) && this._connection &&
          !this._connection.closed) {
        try {
          this._connection.send({op, embed: this._id, seq});
        } catch (e) { /* the exit report follows */ }
      }
    }

    // The buffer a read of a frame's |byteCount| bytes fills (null for an
    // empty frame). The reader hands it back to _frameArrived.
    _takeFrameBuffer(byteCount) {
      if (byteCount === 0) return null;
      const spare = this._spareBuffers;
      while (spare.length > 0) {
        const buffer = spare.pop();
        if (buffer.byteLength === byteCount) return buffer;
      }
      return new ArrayBuffer(byteCount);
    }

    _giveBackBuffer(buffer) {
      // Two spares: one being read while another waits to be drawn.
      if (buffer !== null && this._spareBuffers.length < 2) {
        this._spareBuffers.push(buffer);
      }
    }

    // A frame read whole into |buffer| (from _takeFrameBuffer). Arrival
    // pacing draws it now; display pacing keeps it for the next animation
    // frame, in place of any older frame still waiting there.
    _frameArrived(seq, width, height, buffer) {
      this.framesArrived++;
      this.lastArrivedSeq = seq;
      if (this.pacing === "arrival" || this.closed) {
        this._draw(seq, width, height, buffer);
        this._giveBackBuffer(buffer);
        this._drawnSinceAnimationFrame++;
        return;
      }
      if (this._waitingFrame !== null) {
        this.framesDropped++;
        this._giveBackBuffer(this._waitingFrame.buffer);
      }
      this._waitingFrame = {seq, width, height, buffer};
      wakeClock(this);
    }

    // Draws a frame from the bytes it was read into, without a copy in
    // script.
    _draw(seq, width, height, buffer) {
      if (width !== 0 && height !== 0 && buffer !== null && !this.closed) {
        if (this.canvas.width !== width) this.canvas.width = width;
        if (this.canvas.height !== height) this.canvas.height = height;
        const image = new ImageData(
          new Uint8ClampedArray(buffer, 0, width * height * 4), width, height);
        this._context.putImageData(image, 0, 0);
        if (this.pacing === "display") {
          if (this._touchPixel === null) this._touchPixel = new ImageData(1, 1);
          this._touchPixel.data.set(image.data.subarray(0, 4));
        }
        this.framesDrawn++;
        this.lastFrameSize = {width, height};
      }
      if (typeof this.onframe === "function") {
        try {
          this.onframe(seq);
        } catch (e) {
          console.error(e);
        }
      }
    }

    // One animation frame, |interval| ms after the one before (null after
    // a pause): the frame drawn in the last one has been shown (reported
    // first, so that the flush it holds completes before the loop asks for
    // the next frame), the newest waiting frame is drawn, and the frame
    // loop may ask for a frame. Returns whether the embed needs the next
    // animation frame too.
    _onAnimationFrame(now, interval) {
      if (this.closed) return false;
      if (this.pacing === "arrival") {
        if (this._drawnSinceAnimationFrame > 0) this.framesShown++;
        this._drawnSinceAnimationFrame = 0;
      } else {
        if (interval !== null) {
          this._frameIntervalMs = this._frameIntervalMs === null ? interval :
            this._frameIntervalMs + kAverageWeight *
              (interval - this._frameIntervalMs);
        }
        if (this._drawnSeq !== 0) {
          this.framesShown++;
          this.lastShownSeq = Math.max(this.lastShownSeq, this._drawnSeq);
          if (this._drawnSeq > this._ackedSeq) {
            this._ackedSeq = this._drawnSeq;
            this._ack("presented", this._drawnSeq);
          }
          this._drawnSeq = 0;
        }
        const frame = this._waitingFrame;
        if (frame !== null) {
          this._waitingFrame = null;
          this._draw(frame.seq, frame.width, frame.height, frame.buffer);
          this._giveBackBuffer(frame.buffer);
          this._drawnSeq = frame.seq;
          // A display this fast shows the frame a fraction of a
          // millisecond from now: reporting it an animation frame later
          // would only hold the module back (uncapped, 100k particles,
          // one step thread: about 1,100 frames shown a second acked in
          // the next animation frame, 1,200 acked now).
          if (interval !== null && interval < kFastDisplayMs &&
              frame.seq > this._ackedSeq) {
            this._ackedSeq = frame.seq;
            this._ack("presented", frame.seq);
          }
        } else if (this._loop !== null && this.running &&
                   this._touchPixel !== null && interval !== null &&
                   interval < kFastDisplayMs) {
          this._context.putImageData(this._touchPixel, 0, 0);
        }
      }
      if (this._loop !== null) this._driveLoop(now, true);
      // A loop of a module that ended waits for animate() after a restart.
      return (this._loop !== null && this.running) || this._drawnSeq !== 0 ||
        this._waitingFrame !== null;
    }

    // How many frames a display-paced loop may have in flight: two while
    // its frames take longer to come than an animation frame lasts, so
    // that the module computes the next frame while one travels (still at
    // most one asked for per animation frame); else one, so that no two
    // frames arrive between animation frames and one of them goes unseen.
    _displayFramesInFlight(loop) {
      return loop.answerMs !== null && this._frameIntervalMs !== null &&
        loop.answerMs > this._frameIntervalMs ?
        kDisplayFramesInFlightFast : kDisplayFramesInFlight;
    }

    // Asks the frame loop for a frame if there is room for one (see
    // animate).
    _driveLoop(now, fromAnimationFrame) {
      const loop = this._loop;
      if (!this.running || this.closed) return;
      if (this.pacing === "display" && !fromAnimationFrame) return;
      // Frame numbers, not frames counted: a frame the host or the page
      // replaced by a newer one is passed all the same. Display pacing
      // waits for the frames asked for to arrive, arrival pacing for them
      // to begin arriving.
      const display = this.pacing === "display";
      const passed = (display ? this.lastArrivedSeq : this.lastFrameSeq) -
        loop.base;
      const onTheWay = loop.inFlight + Math.max(0, loop.flushed - passed);
      const room = display ? this._displayFramesInFlight(loop) :
        kLoopFramesOnTheWay;
      // Display pacing: frames asked for that the host has no ack of.
      const unacked = loop.inFlight + loop.flushed -
        Math.max(0, this._ackedSeq - loop.base);
      if (loop.inFlight >= kLoopFramesOnTheWay || onTheWay >= room ||
          (display && unacked >= kDisplayFramesPastAcked)) {
        if (loop.stalledSince === null) loop.stalledSince = now;
        if (now - loop.stalledSince <= kLoopStallMs) return;
        // Frames that never came (or were never made) are not awaited any
        // longer; calls not answered still are.
        loop.base += passed - loop.flushed;
        loop.stalledSince = null;
        if (loop.inFlight >= room) return;
      }
      loop.stalledSince = null;
      loop.inFlight++;
      const askedAt = performance.now();
      let asked;
      try {
        asked = Promise.resolve(loop.produce(now));
      } catch (e) {
        asked = Promise.reject(e);
      }
      asked.then((flushed) => {
        loop.inFlight--;
        const ms = performance.now() - askedAt;
        loop.answerMs = loop.answerMs === null ? ms :
          loop.answerMs + kAverageWeight * (ms - loop.answerMs);
        if (!flushed) return;
        loop.flushed++;
        if (this._loop === loop && this.pacing === "arrival") {
          this._driveLoop(performance.now(), false);
        }
      }, (e) => {
        loop.inFlight--;
        // A call that fails because the module ended is followed by the
        // exit report; anything else is worth a look.
        if (this._loop === loop && this.running) console.error(e);
      });
    }
  }

  // ---- Audio ------------------------------------------------------------
  //
  // The host sends each buffer of a module's audio streams as a binary
  // audio record on the control socket; an AudioWorklet per embed
  // (vesk-audio-worklet.js) buffers, resamples and plays them. Browsers
  // start audio only after a user gesture: the page's AudioContext resumes
  // on the first click or key press (or Vesk.resumeAudio()). `embed.audio`
  // tells what arrived and what the audio graph received and played.

  const kAudioMagic = 0x55414b56;
  const kAudioHeaderBytes = 20;
  const kMaxAudioFrames = 32768;
  const kAudioReportSeconds = 0.25;
  const kAudioWorkletUrl = new URL("vesk-audio-worklet.js",
                                   document.currentScript?.src ?? location.href);
  let audioContext = null;
  let audioWorkletReady = null;
  let audioUnavailable = false;
  const embedAudio = new WeakMap();

  function pageAudioContext() {
    if (audioContext === null) {
      audioContext = new AudioContext();
      audioWorkletReady = audioContext.audioWorklet.addModule(kAudioWorkletUrl);
    }
    return audioContext;
  }

  function resumeAudio() {
    return pageAudioContext().resume();
  }
  // A page without audio gets no AudioContext; one made after a gesture
  // starts running by itself.
  for (const type of ["pointerdown", "keydown"]) {
    global.addEventListener(type, () => {
      if (audioContext !== null) audioContext.resume().catch(() => {});
    }, {capture: true});
  }

  // One embed's audio: the worklet node and what the page has seen.
  class EmbedAudio {
    constructor() {
      this.node = null;
      this.waiting = [];  // records that came before the node was ready
      this.window = {frames: 0, sumSquares: 0, crossings: 0, previous: 0};
      this.stats = {
        receivedBuffers: 0, receivedFrames: 0, sampleRate: 0, rms: 0,
        frequency: 0, lastSamples: [], contextState: "none",
        contextRate: 0, graph: null,
      };
      const context = pageAudioContext();
      audioWorkletReady.then(() => {
        if (this.stopped) return;
        this.node = new AudioWorkletNode(context, "vesk-audio", {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        });
        this.node.port.onmessage = (event) => { this.stats.graph = event.data; };
        this.node.connect(context.destination);
        for (const record of this.waiting) this.post(record);
        this.waiting = [];
      }, (e) => console.error("vesk: the audio worklet did not load", e));
    }

    receive(stream, rate, samples) {
      const stats = this.stats;
      stats.receivedBuffers++;
      stats.receivedFrames += samples.length / 2;
      stats.sampleRate = rate;
      stats.lastSamples = Array.from(samples.subarray(0, 8), (v) => v / 32768);
      stats.contextState = audioContext.state;
      stats.contextRate = audioContext.sampleRate;
      // Left channel: RMS and zero crossings over a quarter second.
      const w = this.window;
      for (let i = 0; i < samples.length; i += 2) {
        const s = samples[i] / 32768;
        w.sumSquares += s * s;
        if ((s >= 0) !== (w.previous >= 0)) w.crossings++;
        w.previous = s;
      }
      w.frames += samples.length / 2;
      if (w.frames >= kAudioReportSeconds * rate) {
        stats.rms = Math.sqrt(w.sumSquares / w.frames);
        stats.frequency = w.crossings / 2 / (w.frames / rate);
        w.frames = w.sumSquares = w.crossings = 0;
      }
      const record = {stream, rate, samples};
      if (this.node) {
        this.post(record);
      } else if (this.waiting.push(record) > 8) {
        this.waiting.shift();
      }
    }

    post(record) {
      this.node.port.postMessage(record, [record.samples.buffer]);
    }

    stop() {
      this.stopped = true;
      if (this.node) this.node.disconnect();
      this.node = null;
      this.waiting = [];
    }
  }

  function playAudioRecord(connection, buffer) {
    if (!(buffer instanceof ArrayBuffer) ||
        buffer.byteLength < kAudioHeaderBytes) {
      return;
    }
    const header = new DataView(buffer, 0, kAudioHeaderBytes);
    const frames = header.getUint32(16, true);
    if (header.getUint32(0, true) !== kAudioMagic || frames === 0 ||
        frames > kMaxAudioFrames ||
        buffer.byteLength !== kAudioHeaderBytes + frames * 4) {
      console.error("vesk: a malformed audio record from the host");
      return;
    }
    const embed = connection.embeds.get(header.getUint32(4, true));
    if (!embed || embed.closed) return;
    let audio = embedAudio.get(embed);
    if (!audio) {
      if (audioUnavailable) return;
      try {
        audio = new EmbedAudio();
      } catch (e) {
        audioUnavailable = true;
        console.error("vesk: this browser cannot play audio", e);
        return;
      }
      embedAudio.set(embed, audio);
    }
    // Int16Array reads the platform's byte order; the record's is little
    // endian, as every browser's is.
    audio.receive(header.getUint32(8, true), header.getUint32(12, true),
                  new Int16Array(buffer.slice(kAudioHeaderBytes)));
  }

  function stopAudio(embed) {
    const audio = embedAudio.get(embed);
    if (audio) audio.stop();
  }

  // What the embed's audio graph has received: null before any audio.
  Object.defineProperty(Embed.prototype, "audio", {
    get() {
      const audio = embedAudio.get(this);
      return audio ? audio.stats : null;
    },
  });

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
    if (framesAhead !== 0 && framesAhead !== 1) {
      throw new RangeError("Vesk.embed: framesAhead must be 0 or 1");
    }
    const pacing = (options && options.pacing) ?? "display";
    if (!kPacings.includes(pacing)) {
      throw new RangeError(
        `Vesk.embed: pacing must be one of ${kPacings.join(", ")}`);
    }
    const instance = new Embed(element, module, textAttributes, framesAhead,
                               pacing);
    try {
      await instance._launch("embed");
    } catch (e) {
      instance.close();
      throw e;
    }
    return instance;
  }

  // A sentence for an embed's exit report ({status, signal, message}),
  // naming the module as |what|. The host's message words the whole exit
  // once ("module killed by signal 11 (Segmentation fault) at CrashNow
  // (crash.cc:12) <- main", "module exited with status 1", "module ended:
  // the host has stopped"); only its subject is replaced: "The tone module
  // was killed by signal 11 (...) at ...". A report without such a message
  // (the connection was lost) says why the module stopped.
  function describeExit(report, what) {
    const message = String(report.message ?? "");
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
