// A local HTTP server for the WebAssembly particle pages: the pages and
// scripts from this folder, the two modules from the build's folder, every
// answer with the headers that make a page cross-origin isolated
// (Cross-Origin-Opener-Policy: same-origin, Cross-Origin-Embedder-Policy:
// require-corp), without which a page gets no SharedArrayBuffer and so no
// threaded module. Only the files in kFiles are served.
//
//   import {startWasmPageServer} from "./wasm/server.mjs";
//   const server = await startWasmPageServer("build/bench/wasm");
//   // server.url + "particles.html?count=100000", ... ; await server.close();
//
// or by hand: node bench/wasm/server.mjs build/bench/wasm [PORT]
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import {fileURLToPath} from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

// Served path -> [folder ("source" or "build"), content type].
const kFiles = new Map([
  ["/particles.html", ["source", "text/html; charset=utf-8"]],
  ["/particles_threads.html", ["source", "text/html; charset=utf-8"]],
  ["/particles_threads.mjs", ["source", "text/javascript; charset=utf-8"]],
  ["/particles_worker.mjs", ["source", "text/javascript; charset=utf-8"]],
  ["/particles_page.mjs", ["source", "text/javascript; charset=utf-8"]],
  ["/particles.wasm", ["build", "application/wasm"]],
  ["/particles_threads.wasm", ["build", "application/wasm"]],
]);

const kIsolation = {
  "Cross-Origin-Opener-Policy": "same-origin",
  "Cross-Origin-Embedder-Policy": "require-corp",
  "Cross-Origin-Resource-Policy": "same-origin",
  "Cache-Control": "no-store",
};

// Resolves with {url, close()} once the server listens on 127.0.0.1:|port|
// (0: any free port). |wasmDir| holds particles.wasm and
// particles_threads.wasm; files are read on every request, so a rebuild
// needs no restart.
export function startWasmPageServer(wasmDir, port = 0) {
  const folders = {source: here, build: path.resolve(wasmDir)};
  const server = http.createServer((request, response) => {
    const pathname = new URL(request.url, "http://localhost").pathname;
    const file = kFiles.get(pathname === "/" ? "/particles.html" : pathname);
    if (!file || (request.method !== "GET" && request.method !== "HEAD")) {
      response.writeHead(404, kIsolation);
      response.end();
      return;
    }
    const [folder, type] = file;
    fs.readFile(path.join(folders[folder], path.basename(pathname)),
                (error, body) => {
                  if (error) {
                    response.writeHead(404, {...kIsolation,
                                             "Content-Type": "text/plain"});
                    response.end(`${pathname}: ${error.code}\n`);
                    return;
                  }
                  response.writeHead(200, {...kIsolation,
                                           "Content-Type": type});
                  response.end(request.method === "HEAD" ? undefined : body);
                });
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      const address = server.address();
      resolve({
        url: `http://127.0.0.1:${address.port}/`,
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(done);
        }),
      });
    });
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) ===
    fileURLToPath(import.meta.url)) {
  const [wasmDir, port] = process.argv.slice(2);
  if (!wasmDir) {
    console.error("usage: node bench/wasm/server.mjs WASM_DIR [PORT]");
    process.exit(2);
  }
  const server = await startWasmPageServer(wasmDir, Number(port ?? 0));
  console.log(`serving ${server.url}particles.html and ` +
              `${server.url}particles_threads.html (Ctrl-C stops)`);
}
