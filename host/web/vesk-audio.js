// The page library's audio. The host sends each buffer of a module's audio
// streams as a binary audio record on the control socket; an AudioWorklet
// per embed (vesk-audio-worklet.js) buffers, resamples and plays them.
// Browsers start audio only after a user gesture: the page's AudioContext
// resumes on the first click or key press (or Vesk.resumeAudio()).
// `embed.audio` tells what arrived and what the audio graph received and
// played. Loaded by vesk.js with the first audio record (or
// Vesk.resumeAudio()); host/web/PROTOCOL.md describes the record.

const kAudioMagic = 0x55414b56;
const kAudioHeaderBytes = 20;
const kAudioReportSeconds = 0.25;
const kAudioWorkletUrl = new URL("vesk-audio-worklet.js", import.meta.url);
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

export function resumeAudio() {
  return pageAudioContext().resume();
}
// A page without audio gets no AudioContext; one made after a gesture
// starts running by itself.
for (const type of ["pointerdown", "keydown"]) {
  globalThis.addEventListener(type, () => {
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

export function playAudioRecord(connection, buffer) {
  if (!(buffer instanceof ArrayBuffer) ||
      buffer.byteLength < kAudioHeaderBytes) {
    return;
  }
  const header = new DataView(buffer, 0, kAudioHeaderBytes);
  const frames = header.getUint32(16, true);
  if (header.getUint32(0, true) !== kAudioMagic || frames === 0 ||
      frames > connection.limits.audioFrames ||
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

export function stopAudio(embed) {
  const audio = embedAudio.get(embed);
  if (audio) audio.stop();
}


// What the embed's audio graph has received: null before any audio.
export function audioStats(embed) {
  const audio = embedAudio.get(embed);
  return audio ? audio.stats : null;
}
