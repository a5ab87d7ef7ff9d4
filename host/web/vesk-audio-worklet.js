// The audio worklet of the vesk page library: plays the audio records of
// one embed. The page library posts each record's samples (16-bit stereo,
// interleaved, at the module's rate) with its stream id; every stream keeps
// a small jitter buffer, is resampled to the context's rate by linear
// interpolation, and the streams are summed. Four times a second the
// processor reports what it received and what it played.
"use strict";

// Output starts once this much of a stream is buffered, after an underrun
// too; more than kMaxBufferedSeconds is cut back to the target (the host
// paces the stream, so this only bounds the delay after a hiccup).
const kTargetBufferedSeconds = 0.08;
const kMaxBufferedSeconds = 0.5;
const kReportSeconds = 0.25;
const kLastSampleCount = 8;

class StreamQueue {
  constructor(rate) {
    this.rate = rate;
    this.chunks = [];   // Int16Array, interleaved stereo
    this.frames = 0;    // frames queued from chunks[0] on
    this.offset = 0;    // frames of chunks[0] already played
    this.position = 0;  // fraction between the current frame and the next
    this.primed = false;
  }

  push(samples) {
    this.chunks.push(samples);
    this.frames += samples.length / 2;
    const max = kMaxBufferedSeconds * this.rate;
    if (this.frames - this.offset > max) {
      const target = kTargetBufferedSeconds * this.rate;
      while (this.chunks.length > 1 &&
             this.frames - this.chunks[0].length / 2 >= target) {
        this.frames -= this.chunks[0].length / 2;
        this.chunks.shift();
        this.offset = 0;
      }
    }
  }

  buffered() { return this.frames - this.offset; }

  // Frame |index| from the current one on, as [left, right] in -1..1; the
  // last frame when the queue runs short.
  frame(index, out) {
    let i = this.offset + index;
    for (const chunk of this.chunks) {
      const count = chunk.length / 2;
      if (i < count) {
        out[0] = chunk[i * 2] / 32768;
        out[1] = chunk[i * 2 + 1] / 32768;
        return true;
      }
      i -= count;
    }
    return false;
  }

  advance(frameCount) {
    this.offset += frameCount;
    while (this.chunks.length > 0 && this.offset >= this.chunks[0].length / 2) {
      const count = this.chunks[0].length / 2;
      this.offset -= count;
      this.frames -= count;
      this.chunks.shift();
    }
  }
}

class VeskAudioProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.streams = new Map();
    this.received = {frames: 0, buffers: 0};
    this.played = {frames: 0, underruns: 0, sumSquares: 0, crossings: 0,
                   windowFrames: 0, previous: 0};
    this.last = new Float32Array(kLastSampleCount);
    this.port.onmessage = (event) => this.onRecord(event.data);
    this.a = [0, 0];
    this.b = [0, 0];
  }

  onRecord(record) {
    if (!record || !(record.samples instanceof Int16Array) ||
        !(record.rate > 0)) {
      return;
    }
    let queue = this.streams.get(record.stream);
    if (!queue || queue.rate !== record.rate) {
      queue = new StreamQueue(record.rate);
      this.streams.set(record.stream, queue);
    }
    queue.push(record.samples);
    this.received.frames += record.samples.length / 2;
    this.received.buffers++;
  }

  // Adds |queue|'s next |frameCount| output frames to |left| and |right|.
  mix(queue, left, right, frameCount) {
    if (!queue.primed) {
      if (queue.buffered() < kTargetBufferedSeconds * queue.rate) return;
      queue.primed = true;
    }
    const step = queue.rate / sampleRate;
    for (let i = 0; i < frameCount; i++) {
      const whole = Math.floor(queue.position);
      if (!queue.frame(whole, this.a)) {
        queue.primed = false;
        this.played.underruns++;
        queue.advance(whole);
        queue.position = 0;
        return;
      }
      if (!queue.frame(whole + 1, this.b)) {
        this.b[0] = this.a[0];
        this.b[1] = this.a[1];
      }
      const t = queue.position - whole;
      left[i] += this.a[0] + (this.b[0] - this.a[0]) * t;
      right[i] += this.a[1] + (this.b[1] - this.a[1]) * t;
      queue.position += step;
    }
    const whole = Math.floor(queue.position);
    queue.advance(whole);
    queue.position -= whole;
  }

  process(inputs, outputs) {
    const output = outputs[0];
    const left = output[0];
    const right = output.length > 1 ? output[1] : new Float32Array(left.length);
    left.fill(0);
    right.fill(0);
    for (const queue of this.streams.values()) {
      this.mix(queue, left, right, left.length);
    }
    this.measure(left);
    return true;
  }

  // RMS and zero crossings of the left channel over a report period.
  measure(left) {
    const p = this.played;
    for (let i = 0; i < left.length; i++) {
      const s = left[i];
      p.sumSquares += s * s;
      if ((s >= 0) !== (p.previous >= 0)) p.crossings++;
      p.previous = s;
    }
    p.frames += left.length;
    p.windowFrames += left.length;
    this.last.set(left.subarray(0, kLastSampleCount));
    if (p.windowFrames < kReportSeconds * sampleRate) return;
    const seconds = p.windowFrames / sampleRate;
    this.port.postMessage({
      receivedFrames: this.received.frames,
      receivedBuffers: this.received.buffers,
      playedFrames: p.frames,
      underruns: p.underruns,
      rms: Math.sqrt(p.sumSquares / p.windowFrames),
      frequency: p.crossings / 2 / seconds,
      lastSamples: Array.from(this.last),
      sampleRate,
    });
    p.sumSquares = 0;
    p.crossings = 0;
    p.windowFrames = 0;
  }
}

registerProcessor("vesk-audio", VeskAudioProcessor);
