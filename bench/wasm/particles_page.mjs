// What the two WebAssembly particle pages share with each other and with
// bench/js_particles.html: the URL parameters, the centre's path and the
// counters the page benchmark reads (window.jsParticles).
//
// URL parameters: count=N (default 100000), force=F (default 300),
// trails=0|1 (default 1), workers=K (the threaded page; default one per
// processor, at most kMaxWorkers).
import {kMaxWorkers} from "./particles_threads.mjs";

export const kWidth = 800;
export const kHeight = 600;

export function readParameters() {
  const params = new URLSearchParams(location.search);
  const workers = Number.parseInt(params.get("workers") ?? "");
  return {
    count: Math.max(0, Number.parseInt(params.get("count") ?? "100000") || 0),
    force: Number.parseFloat(params.get("force") ?? "300"),
    trails: params.get("trails") !== "0",
    workers: Number.isInteger(workers) && workers > 0 ?
      workers : Math.min(kMaxWorkers, navigator.hardwareConcurrency || 4),
  };
}

// The point the particles circle at time |now| (ms), as on the JavaScript
// page.
export function centre(now) {
  const t = now / 4000;
  return [kWidth / 2 + Math.cos(t) * kWidth * 0.25,
          kHeight / 2 + Math.sin(t * 1.3) * kHeight * 0.2];
}

// Publishes the page's counters as window.jsParticles: framesDrawn counts
// the frames put on the canvas; ready turns true with the first frame;
// error holds why the page cannot run.
export function publish(fields) {
  const page = {framesDrawn: 0, ready: false, error: null, ...fields};
  window.jsParticles = page;
  return page;
}

// Shows |message| on the page and in page.error.
export function fail(page, message) {
  page.error = message;
  const note = document.createElement("pre");
  note.style.cssText = "position:fixed;top:0;left:0;margin:8px;color:#f66;" +
    "font:14px monospace;white-space:pre-wrap";
  note.textContent = message;
  document.body.append(note);
}
