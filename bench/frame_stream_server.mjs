// The floor of the particle page benchmark: a local HTTP server that streams
// 800x600 frames, already made, one after another on one response, to a page
// (bench/frame_stream.html) that reads and draws them the way vesk.js does.
// No module computes them and no host converts them, so the frames per second
// it reaches are the most that any module page can draw through this frame
// path on this machine.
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

// Resolves with {url, close()} once the server listens on 127.0.0.1.
export function startFrameStreamServer() {
  const page = fs.readFileSync(path.join(here, "frame_stream.html"));
  const frame = makeFrame();
  const server = http.createServer((request, response) => {
    if (request.url === "/") {
      response.writeHead(200, {"Content-Type": "text/html; charset=utf-8",
                               "Cache-Control": "no-store"});
      response.end(page);
      return;
    }
    if (request.url !== "/frames") {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {"Content-Type": "application/octet-stream",
                             "Cache-Control": "no-store"});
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
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(() => done());
        }),
      });
    });
  });
}
