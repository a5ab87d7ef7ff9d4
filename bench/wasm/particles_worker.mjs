// One worker of the threaded WebAssembly particles (particles_threads.mjs):
// instantiates particles_threads.wasm on the shared memory, moves its stack
// into its own region, then for every frame fades its rows, meets the other
// workers at the fade barrier, steps its chunk of particles and counts
// itself done. Runs as a browser module worker and as a node worker thread.
import {kFadeLeft, kGeneration, kRangesStart, kStepLeft, kStop}
  from "./particles_threads.mjs";

const inNode = typeof self === "undefined";
const port = inNode ? (await import("node:worker_threads")).parentPort : self;
const post = (data) => port.postMessage(data);

function run({module, memory, control: controlBuffer, index}) {
  const instance = new WebAssembly.Instance(module, {env: {memory}});
  const exports = instance.exports;
  const stackTop = exports.worker_stack_top(index);
  if (stackTop === 0) throw new Error(`no stack for worker ${index}`);
  exports.set_stack_pointer(stackTop);
  const control = new Int32Array(controlBuffer);
  post({ready: true});

  let seen = Atomics.load(control, kGeneration);
  for (;;) {
    Atomics.wait(control, kGeneration, seen);
    const generation = Atomics.load(control, kGeneration);
    if (generation === seen) continue;
    seen = generation;
    if (Atomics.load(control, kStop)) return;
    const at = kRangesStart + 4 * index;
    exports.frame_prepare_rows(control[at], control[at + 1]);
    // Every band is faded before any particle is drawn.
    if (Atomics.sub(control, kFadeLeft, 1) === 1) {
      Atomics.notify(control, kFadeLeft);
    } else {
      for (let left; (left = Atomics.load(control, kFadeLeft)) !== 0;) {
        Atomics.wait(control, kFadeLeft, left);
      }
    }
    exports.frame_step_particles(control[at + 2], control[at + 3]);
    if (Atomics.sub(control, kStepLeft, 1) === 1) {
      Atomics.notify(control, kStepLeft);
    }
  }
}

const onFirstMessage = (data) => {
  try {
    run(data);
  } catch (e) {
    post({error: e.message});
  }
};
if (inNode) port.once("message", onFirstMessage);
else self.addEventListener("message", (e) => onFirstMessage(e.data),
                           {once: true});
