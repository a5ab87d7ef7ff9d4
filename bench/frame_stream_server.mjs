// The local HTTP server of the particle page benchmark. It serves the
// benchmark's own pages under /bench/ (the JavaScript and WebAssembly
// peers), every response cross-origin isolated (the multi-threaded
// WebAssembly peer shares memory between workers, which a page may only do
// when isolated), and the floor of the frame path: at / a page
// (bench/frame_stream.html) that reads 800x600 frames, already made, streamed
// one after another on one response from /frames, and draws them the way
// vesk.js does. No module computes them and no host converts them, so the
// frames per second it reaches are the most that any module page can draw
// through this frame path on this machine.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import {randomFillSync} from "node:crypto";
import {fileURLToPath} from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const kStreamWidth = 800;
export const kStreamHeight = 600;

// Opaque pixels of random colour: like the particle frames, they do not
// compress, and nothing on the way compresses them anyway.
function makeFrame() {
  const frame = Buffer.alloc(kStreamWidth * kStreamHeight * 4);
  randomFillSync(frame);
  for (let i = 3; i < frame.length; i += 4) frame[i] = 255;
  return frame;
}

const kIsolation = {
  "Cross-Origin-Opener-Policy": "same-origin",
  "Cross-Origin-Embedder-Policy": "require-corp",
  "Cross-Origin-Resource-Policy": "same-origin",
  "Cache-Control": "no-store",
};

const kContentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".css": "text/css; charset=utf-8",
};

// The file under bench/ that |urlPath| (after /bench/) names, or null when
// it names none: no parent steps, no hidden names, nothing a link leads
// out of bench/ to, only the kinds of file above.
function benchFile(urlPath) {
  let relative;
  try {
    relative = decodeURIComponent(urlPath);
  } catch (e) {
    return null;
  }
  const parts = relative.split("/");
  if (parts.some((part) => part === "" || part.startsWith(".") ||
                 part.includes("\\") || part.includes("\0"))) {
    return null;
  }
  if (!(path.extname(relative) in kContentTypes)) return null;
  try {
    const root = fs.realpathSync(here);
    const file = fs.realpathSync(path.join(root, ...parts));
    if (!file.startsWith(root + path.sep)) return null;
    return fs.statSync(file).isFile() ? file : null;
  } catch (e) {
    return null;
  }
}

function serveBenchFile(urlPath, response) {
  const file = benchFile(urlPath);
  if (file === null) {
    response.writeHead(404, kIsolation);
    response.end();
    return;
  }
  const stream = fs.createReadStream(file);
  stream.once("open", () => {
    response.writeHead(200, {
      ...kIsolation, "Content-Type": kContentTypes[path.extname(file)],
    });
    stream.pipe(response);
  });
  stream.once("error", () => {
    if (!response.headersSent) response.writeHead(404, kIsolation);
    response.end();
  });
}

// Resolves with {url, benchUrl, close()} once the server listens on
// 127.0.0.1: url is the floor's page, benchUrl the base of bench/'s files.
export function startFrameStreamServer() {
  const page = fs.readFileSync(path.join(here, "frame_stream.html"));
  const frame = makeFrame();
  const server = http.createServer((request, response) => {
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.writeHead(405, kIsolation);
      response.end();
      return;
    }
    const urlPath = request.url.split("?")[0];
    if (urlPath === "/") {
      response.writeHead(200, {...kIsolation,
                               "Content-Type": "text/html; charset=utf-8"});
      response.end(page);
      return;
    }
    if (urlPath.startsWith("/bench/")) {
      serveBenchFile(urlPath.slice("/bench/".length), response);
      return;
    }
    if (urlPath !== "/frames") {
      response.writeHead(404, kIsolation);
      response.end();
      return;
    }
    response.writeHead(200, {...kIsolation,
                             "Content-Type": "application/octet-stream"});
    // Writes frame after frame for as long as the page reads, waiting for
    // the socket to drain whenever it is full.
    const pump = () => {
      while (!response.destroyed) {
        if (!response.write(frame)) {
          response.once("drain", pump);
          return;
        }
      }
    };
    pump();
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const {port} = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/`,
        benchUrl: `http://127.0.0.1:${port}/bench/`,
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(() => done());
        }),
      });
    });
  });
}
