// The playground's Web Worker: it holds the engine's module and runs one
// program at a time. The page posts {files, main}; the worker writes the
// files into the module's in-memory file system, runs main.qn's main and
// posts what comes out: {output}, {diagnostic} and at the end {done, status}.
// A run cannot be interrupted from here (the run holds the thread), so the
// page's Stop ends the whole worker and starts a fresh one.
"use strict";
importScripts("qn_playground.js");

const FOLDER = "/work";
let pendingOutput = "";
let lastPost = 0;

// Output goes out in batches: at most every 50 ms or 64 KiB, and at the end.
function flushOutput() {
  if (pendingOutput) postMessage({ output: pendingOutput });
  pendingOutput = "";
  lastPost = performance.now();
}

function emit(kind, text) {
  if (kind === 0) {
    pendingOutput += text;
    if (pendingOutput.length > 65536 || performance.now() - lastPost > 50) flushOutput();
  } else {
    flushOutput();
    postMessage({ diagnostic: JSON.parse(text) });
  }
}

const ready = createQnModule({
  qnEmit: emit,
  print: (line) => emit(0, line + "\n"),
  printErr: (line) => emit(0, line + "\n"),
}).then((module) => {
  module.FS.mkdir(FOLDER);
  module.FS.chdir(FOLDER);
  postMessage({ ready: true });
  return module;
});

// Replaces the folder's files with the page's: only plain names, so that a
// name never reaches outside the folder.
function writeFiles(module, files) {
  for (const name of module.FS.readdir(FOLDER)) {
    if (name !== "." && name !== ".." && name !== ".qn") module.FS.unlink(FOLDER + "/" + name);
  }
  for (const [name, text] of Object.entries(files)) {
    if (!/^[A-Za-z0-9_.-]+$/.test(name) || name.startsWith(".")) continue;
    module.FS.writeFile(FOLDER + "/" + name, text);
  }
}

onmessage = async (event) => {
  const module = await ready;
  const { files, main } = event.data;
  let status;
  try {
    writeFiles(module, files);
    lastPost = performance.now();
    status = module.ccall("qn_playground_run", "number", ["string", "string", "string"],
                          [main, "main", FOLDER + "/.qn"]);
  } catch (error) {
    status = -1;
    flushOutput();
    postMessage({ failure: String(error) });
  }
  flushOutput();
  postMessage({ done: true, status });
};
