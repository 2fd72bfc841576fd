// The playground's Web Worker: it holds the engine's module and runs one
// program at a time. The page posts {files, main}; the worker writes the
// files into the module's in-memory file system, runs main.qn's main and
// posts what comes out: {output}, {diagnostic} and at the end {done, status}.
// A run cannot be interrupted from here (the run holds the thread), so the
// page's Stop ends the whole worker and starts a fresh one.
"use strict";
importScripts("qn_playground.js");

const FOLDER = "/work";
// Characters of output the page shows at most (playground.js keeps as many).
const OUTPUT_LIMIT = 1 << 16;
let pendingOutput = "";
let droppedOutput = false;
let lastPost = 0;

// Output goes out at most every 50 ms, and at the end: a program that
// prints in an endless loop sends the page some 20 messages a second, each
// with at most the last OUTPUT_LIMIT characters, and the page stays
// responsive (to Stop, say).
function flushOutput() {
  if (pendingOutput || droppedOutput) postMessage({ output: pendingOutput, dropped: droppedOutput });
  pendingOutput = "";
  droppedOutput = false;
  lastPost = performance.now();
}

function emit(kind, text) {
  if (kind === 0) {
    pendingOutput += text;
    if (pendingOutput.length > 2 * OUTPUT_LIMIT) {
      pendingOutput = pendingOutput.slice(-OUTPUT_LIMIT);
      droppedOutput = true;
    }
    if (performance.now() - lastPost > 50) flushOutput();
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
ready.catch((error) => postMessage({ loadFailure: String(error) }));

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
