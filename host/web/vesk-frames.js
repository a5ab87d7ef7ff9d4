// The page library's frames: the reader of the host's frame stream (one
// per connection), the display's clock, and the frame side of an embed
// (mixed into vesk.js's Embed): the view's size in pixels, drawing, acks
// and the frame loop. Loaded by vesk.js; host/web/PROTOCOL.md describes the
// frame record and its acks.

const kFrameMagic = 0x52464b56;
const kFrameHeaderBytes = 24;

// ---- Frame stream ----------------------------------------------------

// Checks a record head (24 bytes at |h|[|base|..]) against the format and
// the host's |limits| (frames larger than the host makes are taken as a
// broken stream, not allocated) and returns its fields, or throws.
function parseFrameHead(h, base, limits) {
  const u32 = (i) => (h[base + i] | (h[base + i + 1] << 8) |
    (h[base + i + 2] << 16) | (h[base + i + 3] << 24)) >>> 0;
  const magic = u32(0);
  const embedId = u32(4);
  const seq = u32(8);
  const width = u32(12);
  const height = u32(16);
  const byteCount = u32(20);
  if (magic !== kFrameMagic || width > limits.frameSide ||
      height > limits.frameSide || width * height > limits.framePixels ||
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
export class FrameReader {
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
      const record = parseFrameHead(new Uint8Array(head), 0,
                                    this._connection.limits);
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
    const record = parseFrameHead(h, base, this._connection.limits);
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

// The frame side of an embed: the frames it draws, its acks and its frame
// loop. Its counters are the embed's own fields (framesDrawn, ...).
export class EmbedFrames {
  _initFrames() {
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
    this.lastFrameSize = {width: 0, height: 0};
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
    // Device resolution: the canvas's backing store is its CSS size in
    // device pixels. A page's own canvas sized by its backing store (no
    // CSS size of its own) would grow with every frame: it keeps the CSS
    // size it has now.
    this._pixelRatioWatch = null;
    if (this.resolution === "device") {
      if (!this._ownsCanvas) {
        const style = this.canvas.style;
        if (style.width === "") style.width = `${this.canvas.clientWidth}px`;
        if (style.height === "") {
          style.height = `${this.canvas.clientHeight}px`;
        }
      }
      this._watchPixelRatio();
    }
  }

  _closeFrames() {
    if (this._pixelRatioWatch !== null) {
      const {media, listener} = this._pixelRatioWatch;
      media.removeEventListener("change", listener);
      this._pixelRatioWatch = null;
    }
  }

  // The view's size: the canvas's CSS size (an owned canvas fills its
  // container), in device pixels unless the embed's resolution is "css".
  _measure() {
    const width = this.canvas.clientWidth;
    const height = this.canvas.clientHeight;
    if (this.resolution === "css") return {width, height};
    const ratio = window.devicePixelRatio || 1;
    return {width: Math.round(width * ratio),
            height: Math.round(height * ratio)};
  }

  // A change of devicePixelRatio (a zoom, a move to another screen) is a
  // change of the view's size; the query matches the ratio of now only,
  // so each change watches anew.
  _watchPixelRatio() {
    this._closeFrames();
    const media = window.matchMedia(
      `(resolution: ${window.devicePixelRatio || 1}dppx)`);
    const listener = () => {
      if (this.closed) return;
      this._watchPixelRatio();
      this._onResize();
    };
    media.addEventListener("change", listener);
    this._pixelRatioWatch = {media, listener};
  }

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
