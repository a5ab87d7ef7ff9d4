// The main thread's side of the threaded WebAssembly particles, shared by
// particles_threads.html and the node test: one shared memory, one instance
// of particles_threads.wasm here (setup and the centre's jitter draws) and
// one in each worker (particles_worker.mjs). A frame: this thread draws the
// jitter, then every worker fades (or clears) its band of rows, waits for
// the others at a barrier so that no fade runs over a particle already
// drawn, steps and draws its chunk of particles and counts itself done;
// this thread waits for that count without blocking (Atomics.waitAsync).
//
// Particles of different workers race for shared pixels, so with more than
// one worker the frame may differ from the single-threaded step where two
// particles of different chunks land on one pixel; the records do not.

// The shared memory's limit in 64 KiB pages: the link's --max-memory
// (1 GiB, bench/wasm_particles.cmake). It starts with room for the module's
// own data and the workers' stacks.
const kMaximumPages = 16384;
const kInitialPages = 64;
// The most workers: the module has a stack for each (kMaxWorkers in
// particles.c; startThreadedParticles checks it with the module).
export const kMaxWorkers = 64;

// Words of the control block (an Int32Array on its own SharedArrayBuffer).
export const kGeneration = 0;  // bumped by this thread to start a frame
export const kFadeLeft = 1;    // workers still fading
export const kStepLeft = 2;    // workers still stepping
export const kStop = 3;        // 1: workers leave their loop
// Then four words per worker: first row, end row, first particle, end.
export const kRangesStart = 4;

function splitRanges(control, workerCount, height, count, fourWide) {
  const groups = fourWide / 4;
  for (let k = 0; k < workerCount; k++) {
    const at = kRangesStart + 4 * k;
    control[at] = Math.floor(height * k / workerCount);
    control[at + 1] = Math.floor(height * (k + 1) / workerCount);
    // Chunks start on a group of four; the last takes the remainder too.
    control[at + 2] = 4 * Math.floor(groups * k / workerCount);
    control[at + 3] = k === workerCount - 1 ?
      count : 4 * Math.floor(groups * (k + 1) / workerCount);
  }
}

// Starts |workerCount| workers on |module| (a compiled
// particles_threads.wasm) with |count| particles in a |width| x |height|
// frame. |makeWorker| creates one worker running particles_worker.mjs;
// |onMessage(worker, handler)| delivers that worker's messages' data and
// |onError(worker, handler)| its failure (its script did not load or threw)
// as an Error or a message.
// Resolves with {memory, exports, framePointer, storePointer, step, close}.
export async function startThreadedParticles({module, workerCount, count,
                                              width, height, makeWorker,
                                              onMessage, onError}) {
  if (!Number.isInteger(workerCount) || workerCount < 1 ||
      workerCount > kMaxWorkers) {
    throw new Error(`workers must be 1 to ${kMaxWorkers}, not ${workerCount}`);
  }
  const memory = new WebAssembly.Memory(
    {initial: kInitialPages, maximum: kMaximumPages, shared: true});
  const instance = await WebAssembly.instantiate(module, {env: {memory}});
  const exports = instance.exports;
  if (exports.worker_stack_top(workerCount - 1) === 0) {
    throw new Error(`the module has no stack for ${workerCount} workers`);
  }
  if (!exports.particles_setup(count, width, height)) {
    throw new Error(`no room for ${count} particles in a ` +
                    `${width}x${height} frame`);
  }
  const control = new Int32Array(
    new SharedArrayBuffer(4 * (kRangesStart + 4 * workerCount)));
  splitRanges(control, workerCount, height, count, exports.four_wide_count());

  const workers = [];
  const started = [];
  for (let k = 0; k < workerCount; k++) {
    const worker = makeWorker();
    workers.push(worker);
    started.push(new Promise((resolve, reject) => {
      onMessage(worker, (data) => {
        if (data && data.ready) resolve();
        else reject(new Error(`worker ${k}: ${data && data.error}`));
      });
      onError(worker, (error) => reject(new Error(
        `worker ${k}: ${(error && error.message) || error || "failed"}`)));
    }));
    worker.postMessage({module, memory, control: control.buffer, index: k});
  }
  await Promise.all(started);

  // One frame; resolves once every worker is done. false before setup.
  async function step(x, y, force, keepTrails) {
    if (!exports.frame_begin(x, y, force, keepTrails ? 1 : 0)) return false;
    Atomics.store(control, kFadeLeft, workerCount);
    Atomics.store(control, kStepLeft, workerCount);
    Atomics.add(control, kGeneration, 1);
    Atomics.notify(control, kGeneration);
    for (;;) {
      const left = Atomics.load(control, kStepLeft);
      if (left === 0) return true;
      const wait = Atomics.waitAsync(control, kStepLeft, left);
      if (wait.async) await wait.value;
    }
  }

  function close() {
    Atomics.store(control, kStop, 1);
    Atomics.add(control, kGeneration, 1);
    Atomics.notify(control, kGeneration);
    for (const worker of workers) worker.terminate();
  }

  return {memory, exports, framePointer: exports.frame_pointer(),
          storePointer: exports.store_pointer(), step, close};
}
