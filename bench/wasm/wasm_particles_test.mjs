// Checks the WebAssembly particles against the module's SSE2 kernel bit for
// bit: after every step of every case, the particle records and the frame
// (in the canvas's byte order) must equal what particle_reference writes for
// the same count, view, centres, force and trails.
//
// The single-threaded module (particles.wasm) is checked on records and
// pixels. The threaded one (particles_threads.wasm, in node worker threads)
// is checked on records for several worker counts, and on pixels only with
// one worker: with more, particles of different workers that land on one
// pixel race for it, so which colour wins is not fixed.
//
//   node wasm_particles_test.mjs WASM_DIR PARTICLE_REFERENCE
import assert from "node:assert/strict";
import {spawn} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {fileURLToPath} from "node:url";
import {Worker} from "node:worker_threads";
import {startThreadedParticles} from "./particles_threads.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const [wasmDir, referenceBinary] = process.argv.slice(2);
if (!wasmDir || !referenceBinary) {
  console.error("usage: node wasm_particles_test.mjs WASM_DIR " +
                "PARTICLE_REFERENCE");
  process.exit(2);
}
const singleModule = new WebAssembly.Module(
  fs.readFileSync(path.join(wasmDir, "particles.wasm")));
const threadedModule = new WebAssembly.Module(
  fs.readFileSync(path.join(wasmDir, "particles_threads.wasm")));

// Views: the benchmark's, and one whose pixel count is not a multiple of
// four (the fade's word-by-word tail) and which is smaller than the field
// of 465 x 465 pixels the particles start in (they wrap in).
const kCases = [
  {count: 0, width: 800, height: 600, steps: 20},
  {count: 1, width: 800, height: 600, steps: 300},
  {count: 5, width: 333, height: 201, steps: 300},
  {count: 1000, width: 800, height: 600, steps: 200},
  {count: 1000, width: 333, height: 201, steps: 200},
  {count: 100003, width: 800, height: 600, steps: 25},
];
const kForces = [300, -300];
const kTrails = [true, false];
// Forces that throw particles far out of the view (the clamp of far
// positions) and, when infinite, make positions NaN (drawn at 0, 0).
const kWildCases = [
  {count: 1000, width: 333, height: 201, steps: 40, force: 1e7},
  {count: 1000, width: 333, height: 201, steps: 40, force: Infinity},
  {count: 1000, width: 333, height: 201, steps: 40, force: -Infinity},
  {count: 9, width: 333, height: 201, steps: 40, force: Infinity},
];
const kThreadedCases = [
  {count: 5, width: 333, height: 201, steps: 100, workers: [1, 3]},
  {count: 1000, width: 800, height: 600, steps: 100, workers: [1, 3, 7]},
  {count: 100003, width: 800, height: 600, steps: 15, workers: [1, 4]},
];

// The centre of step |s|, the same rule as particle_reference's.
function centre(s, width, height) {
  return [Math.floor(width / 2) + (37 * s) % 101 - 50,
          Math.floor(height / 2) + (53 * s) % 89 - 44];
}

// The reference's starting frame, word i = i x 2654435761 in the kernel's
// order (red in bits 16-23), put into the canvas's order.
function fillStartFrame(words) {
  for (let i = 0; i < words.length; i++) {
    const w = Math.imul(i, 2654435761 | 0) >>> 0;
    words[i] = ((w & 0xff00ff00) | ((w >>> 16) & 0xff) | ((w & 0xff) << 16)) >>>
      0;
  }
}

// Yields the reference's output in blocks of |size| bytes.
async function* referenceBlocks(args, size) {
  const child = spawn(referenceBinary, args.map(String),
                      {stdio: ["ignore", "pipe", "inherit"]});
  const exited = new Promise((resolve) => child.on("exit", resolve));
  let pending = [];
  let held = 0;
  try {
    for await (const chunk of child.stdout) {
      pending.push(chunk);
      held += chunk.length;
      while (held >= size) {
        const all = pending.length === 1 ? pending[0] : Buffer.concat(pending);
        yield all.subarray(0, size);
        pending = [all.subarray(size)];
        held -= size;
      }
    }
    const code = await exited;
    assert.equal(code, 0, `particle_reference ${args.join(" ")} exited ${code}`);
    assert.equal(held, 0, "particle_reference wrote a partial step");
  } finally {
    child.kill();
  }
}

// The first difference between |actual| and |expected| (bytes), described
// as a particle field or a pixel.
function describeDifference(what, actual, expected, width) {
  let i = 0;
  while (i < actual.length && actual[i] === expected[i]) i++;
  const word = i >> 2;
  if (what === "records") {
    const f32 = (b) => b.readFloatLE(word * 4);
    return `particle ${word >> 3} field ${word & 7}: ` +
      `${f32(Buffer.from(actual.buffer, actual.byteOffset, actual.length))} ` +
      `instead of ${f32(expected)}`;
  }
  const hex = (b) => b.readUInt32LE(word * 4).toString(16).padStart(8, "0");
  return `pixel (${word % width}, ${Math.floor(word / width)}): ` +
    `${hex(Buffer.from(actual.buffer, actual.byteOffset, actual.length))} ` +
    `instead of ${hex(expected)}`;
}

// Steps |c| with |stepOnce(s, x, y)| and compares after every step.
async function compareCase(c, force, trails, memory, framePointer,
                           storePointer, stepOnce, comparePixels, label) {
  const recordBytes = c.count * 32;
  const frameBytes = c.width * c.height * 4;
  fillStartFrame(new Uint32Array(memory.buffer, framePointer,
                                 c.width * c.height));
  let s = 0;
  const args = [c.count, c.width, c.height, c.steps, force, trails ? 1 : 0];
  for await (const block of referenceBlocks(args, recordBytes + frameBytes)) {
    const [x, y] = centre(s, c.width, c.height);
    await stepOnce(x, y);
    const records = new Uint8Array(memory.buffer, storePointer, recordBytes);
    const expectedRecords = block.subarray(0, recordBytes);
    if (Buffer.compare(records, expectedRecords) !== 0) {
      assert.fail(`${label}, step ${s}: ` +
                  describeDifference("records", records, expectedRecords));
    }
    if (comparePixels) {
      const frame = new Uint8Array(memory.buffer, framePointer, frameBytes);
      const expectedFrame = block.subarray(recordBytes);
      if (Buffer.compare(frame, expectedFrame) !== 0) {
        assert.fail(`${label}, step ${s}: ` +
                    describeDifference("frame", frame, expectedFrame, c.width));
      }
    }
    s++;
  }
  assert.equal(s, c.steps, `${label}: the reference stopped after ${s} steps`);
}

async function checkSingle(c, force, trails) {
  const label = `particles.wasm ${c.count} particles ${c.width}x${c.height} ` +
    `force ${force} trails ${trails}`;
  const {exports} = new WebAssembly.Instance(singleModule, {});
  assert.equal(exports.particles_setup(c.count, c.width, c.height), 1, label);
  await compareCase(
    c, force, trails, exports.memory, exports.frame_pointer(),
    exports.store_pointer(),
    (x, y) => assert.equal(exports.particles_step(x, y, force, trails ? 1 : 0),
                           1),
    true, label);
  console.log(`ok ${label}`);
}

async function checkThreaded(c, workerCount, force, trails) {
  const label = `particles_threads.wasm ${workerCount} workers ` +
    `${c.count} particles ${c.width}x${c.height} force ${force} ` +
    `trails ${trails}`;
  const particles = await startThreadedParticles({
    module: threadedModule, workerCount, count: c.count, width: c.width,
    height: c.height,
    makeWorker: () => new Worker(path.join(here, "particles_worker.mjs")),
    onMessage: (worker, handler) => worker.on("message", handler),
    onError: (worker, handler) => worker.on("error", handler),
  });
  try {
    await compareCase(
      c, force, trails, particles.memory, particles.framePointer,
      particles.storePointer,
      async (x, y) => assert.equal(await particles.step(x, y, force, trails),
                                   true),
      workerCount === 1, label);
  } finally {
    particles.close();
  }
  console.log(`ok ${label}`);
}

// What a step and the setup do with nothing to work on or a bad size.
function checkRefusals() {
  const {exports} = new WebAssembly.Instance(singleModule, {});
  assert.equal(exports.particles_step(400, 300, 300, 1), 0,
               "a step before setup does nothing");
  assert.equal(exports.frame_begin(400, 300, 300, 1), 0);
  for (const [count, width, height] of [[-1, 800, 600], [134217728, 800, 600],
                                        [10, 0, 600], [10, 800, -1],
                                        [134217727, 800, 600]]) {
    assert.equal(exports.particles_setup(count, width, height), 0,
                 `setup(${count}, ${width}, ${height}) is refused`);
  }
  assert.equal(exports.particles_step(400, 300, 300, 1), 0,
               "a refused setup leaves nothing to step");
  console.log("ok refusals");
}

checkRefusals();
for (const c of kCases) {
  for (const force of kForces) {
    for (const trails of kTrails) await checkSingle(c, force, trails);
  }
}
for (const c of kWildCases) {
  for (const trails of kTrails) await checkSingle(c, c.force, trails);
}
for (const c of kThreadedCases) {
  for (const workers of c.workers) {
    for (const force of kForces) {
      for (const trails of kTrails) await checkThreaded(c, workers, force, trails);
    }
  }
}
console.log("all WebAssembly particle checks passed");
