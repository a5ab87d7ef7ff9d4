// The audio worklet outside a browser: a stand-in for the worklet scope
// runs the processor on a 440 Hz sine at 44,100 Hz posted in 2048-frame
// records and plays it at 48,000 Hz. The output must keep the frequency and
// level (resampling), start only once enough is buffered, run dry quietly
// (an underrun, then silence) and cut back a backlog. Run with node; exit
// status 0 when every check holds.
import fs from "node:fs";
import path from "node:path";
import {fileURLToPath} from "node:url";
import vm from "node:vm";

const here = path.dirname(fileURLToPath(import.meta.url));
let failures = 0;
function check(condition, what) {
  if (!condition) {
    failures++;
    console.error(`FAILED: ${what}`);
  }
}

function loadProcessor(sampleRate) {
  const posted = [];
  let registered = null;
  class AudioWorkletProcessor {
    constructor() {
      this.port = {postMessage: (m) => posted.push(m), onmessage: null};
    }
  }
  const scope = {
    AudioWorkletProcessor, sampleRate, Math, Float32Array, Int16Array, Map,
    Array, console,
    registerProcessor: (name, kind) => { registered = kind; },
  };
  vm.createContext(scope);
  vm.runInContext(
    fs.readFileSync(path.join(here, "vesk-audio-worklet.js"), "utf8"), scope);
  const processor = new registered();
  return {processor, posted};
}

function sineRecord(stream, startFrame, frames, frequency, rate) {
  const samples = new Int16Array(frames * 2);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(16000 * Math.sin(
      2 * Math.PI * frequency * (startFrame + i) / rate));
    samples[i * 2] = v;
    samples[i * 2 + 1] = v;
  }
  return {stream, rate, samples};
}

function render(processor, quanta) {
  const left = [];
  for (let q = 0; q < quanta; q++) {
    const output = [new Float32Array(128), new Float32Array(128)];
    processor.process([], [output]);
    left.push(...output[0]);
  }
  return left;
}

function measure(left, rate) {
  let crossings = 0, sum = 0;
  for (let i = 1; i < left.length; i++) {
    if ((left[i] >= 0) !== (left[i - 1] >= 0)) crossings++;
    sum += left[i] * left[i];
  }
  return {frequency: crossings / 2 / (left.length / rate),
          rms: Math.sqrt(sum / left.length)};
}

{
  const {processor, posted} = loadProcessor(48000);
  // Less than the 80 ms start threshold: nothing plays yet.
  processor.port.onmessage({data: sineRecord(1, 0, 2048, 440, 44100)});
  const before = render(processor, 10);
  check(before.every((v) => v === 0), "silence until enough is buffered");
  for (let k = 1; k < 8; k++) {
    processor.port.onmessage({data: sineRecord(1, k * 2048, 2048, 440, 44100)});
  }
  // 8 records = 16384 frames = 0.37 s at 44.1 kHz (below the 0.5 s that
  // would be cut back); play 0.29 s of it.
  const left = render(processor, 110);
  const m = measure(left, 48000);
  check(Math.abs(m.frequency - 440) < 4.4, `frequency ${m.frequency} ~ 440`);
  check(Math.abs(m.rms - 16000 / 32768 / Math.SQRT2) < 0.01, `rms ${m.rms}`);
  let maxStep = 0;
  for (let i = 1; i < left.length; i++) {
    maxStep = Math.max(maxStep, Math.abs(left[i] - left[i - 1]));
  }
  const slope = 2 * Math.PI * 440 * (16000 / 32768) / 48000;
  check(maxStep < slope * 1.1, `no break in the output (step ${maxStep})`);
  check(posted.length > 0 && posted[posted.length - 1].rms > 0.3,
        "reports what it played");
  // Running dry: an underrun, then silence.
  const dry = render(processor, 200);
  check(dry.slice(-128).every((v) => v === 0), "silence after running dry");
  check(posted[posted.length - 1].underruns >= 1, "the underrun is counted");
}

{
  // A backlog of two seconds is cut back to about the start threshold.
  const {processor} = loadProcessor(44100);
  for (let k = 0; k < 44; k++) {
    processor.port.onmessage({data: sineRecord(1, k * 2048, 2048, 440, 44100)});
  }
  const queue = processor.streams.get(1);
  check(queue.buffered() <= 0.5 * 44100, `backlog cut (${queue.buffered()})`);
}

if (failures > 0) process.exit(1);
console.log("vesk-audio-worklet: all checks passed");
