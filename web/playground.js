// The playground page: the files of the program being edited (tabs), the
// worker that runs them (worker.js), and what a run gives back. Stop ends
// the worker, whatever its run is doing, and starts a fresh one: a worker
// busy in a run takes no messages, and the engine looks at the host's
// interrupt flag only seconds apart.
"use strict";
(function () {
  const $ = (id) => document.getElementById(id);
  const editor = $("editor"), output = $("output"), diagnostics = $("diagnostics");
  const runButton = $("run"), stopButton = $("stop"), status = $("status");
  const MAIN = "main.qn";
  // Output beyond this many characters drops its oldest part, so that a
  // program printing in an endless loop does not fill the page's memory
  // (worker.js sends no more than that in one message either).
  const OUTPUT_LIMIT = 1 << 16;
  const DROPPED = "[earlier output dropped]\n";

  let files = {};       // name -> text
  let current = MAIN;   // the file in the editor
  let worker = null, workerReady = false, running = false, runStarted = 0;
  let shown = "", renderPending = false;  // the output text, drawn once a frame

  function addOutput(text, dropped) {
    shown = dropped ? DROPPED + text : shown + text;
    if (shown.length > 2 * OUTPUT_LIMIT) shown = DROPPED + shown.slice(-OUTPUT_LIMIT);
    if (!renderPending) {
      renderPending = true;
      requestAnimationFrame(renderOutput);
    }
  }

  function renderOutput() {
    renderPending = false;
    if (output.textContent.length === shown.length && output.textContent === shown) return;
    output.textContent = shown;
    output.scrollTop = output.scrollHeight;
  }

  function clearOutput() {
    shown = "";
    output.textContent = "";
  }

  // --- files and tabs ---------------------------------------------------
  function saveEditor() { files[current] = editor.value; }

  function showFile(name) {
    saveEditor();
    current = name;
    editor.value = files[name];
    renderTabs();
  }

  function renderTabs() {
    const tabs = $("tabs");
    tabs.textContent = "";
    for (const name of Object.keys(files)) {
      const tab = document.createElement("button");
      tab.textContent = name;
      tab.setAttribute("role", "tab");
      tab.setAttribute("aria-selected", String(name === current));
      tab.addEventListener("click", () => showFile(name));
      tabs.appendChild(tab);
    }
    const add = document.createElement("button");
    add.textContent = "+";
    add.title = "Add a file that the program can #include";
    add.addEventListener("click", addFile);
    tabs.appendChild(add);
    if (current !== MAIN) {
      const remove = document.createElement("button");
      remove.textContent = "×";
      remove.title = "Remove " + current;
      remove.addEventListener("click", removeFile);
      tabs.appendChild(remove);
    }
  }

  function addFile() {
    const name = prompt("Name of the new file (letters, digits, _ - .):", "lib.qn");
    if (!name) return;
    if (!/^[A-Za-z0-9_-][A-Za-z0-9_.-]*$/.test(name) || files[name] !== undefined) {
      alert("'" + name + "' cannot be a new file's name here.");
      return;
    }
    saveEditor();
    files[name] = "";
    showFile(name);
  }

  function removeFile() {
    if (current === MAIN) return;
    delete files[current];
    current = MAIN;
    editor.value = files[MAIN];
    renderTabs();
  }

  function loadExample(index) {
    files = Object.assign({}, QN_EXAMPLES[index].files);
    current = MAIN;
    editor.value = files[MAIN];
    renderTabs();
  }

  // --- the worker -------------------------------------------------------
  function startWorker() {
    workerReady = false;
    worker = new Worker("worker.js");
    worker.onmessage = (event) => received(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      finish("The engine failed: " + (event.message || "unknown error"));
      restartWorker();
    };
    updateButtons();
  }

  function restartWorker() {
    if (worker) worker.terminate();
    startWorker();
  }

  function received(message) {
    if (message.ready) {
      workerReady = true;
      if (!running) status.textContent = "Ready.";
    } else if (message.loadFailure) {
      status.textContent = "The engine did not load: " + message.loadFailure;
    } else if (message.output !== undefined) {
      addOutput(message.output, message.dropped);
    } else if (message.diagnostic) {
      addDiagnostic(message.diagnostic);
    } else if (message.failure) {
      addNote("The engine stopped: " + message.failure);
    } else if (message.done) {
      renderOutput();
      const text = ["Finished", "The program did not load", "The run stopped with an error",
                    "The program could not start"][message.status] || "The engine failed";
      finish(text);
      if (message.status < 0) restartWorker();
    }
    updateButtons();
  }

  function updateButtons() {
    runButton.disabled = running || !workerReady;
    stopButton.disabled = !running;
  }

  // --- runs -------------------------------------------------------------
  function run() {
    if (running || !workerReady) return;
    saveEditor();
    clearOutput();
    diagnostics.textContent = "";
    running = true;
    runStarted = performance.now();
    status.textContent = "Running…";
    document.body.dataset.state = "running";
    worker.postMessage({ files, main: MAIN });
    updateButtons();
  }

  function finish(text) {
    const elapsed = performance.now() - runStarted;
    running = false;
    window.qnLastRunMs = elapsed;
    status.textContent = text + " (" + elapsed.toFixed(0) + " ms).";
    document.body.dataset.state = "idle";
    updateButtons();
  }

  function stop() {
    if (!running) return;
    restartWorker();
    renderOutput();
    finish("Stopped");
  }

  // --- diagnostics ------------------------------------------------------
  function baseName(path) { return path.split(/[\\/]/).pop(); }

  function addDiagnostic(d) {
    const item = document.createElement("li");
    const file = d.file ? baseName(d.file) : "";
    const where = file ? file + (d.line >= 0 ? ":" + d.line : "") + ": " : "";
    item.textContent = where + d.message + (d.detail ? ": " + d.detail : "");
    item.dataset.file = file;
    item.dataset.line = d.line;
    if (file && files[file] !== undefined && d.line > 0) {
      item.title = "Go to " + file + " line " + d.line;
      item.addEventListener("click", () => goTo(file, d.line));
    } else {
      item.className = "note";
    }
    diagnostics.appendChild(item);
  }

  function addNote(text) {
    const item = document.createElement("li");
    item.className = "note";
    item.textContent = text;
    diagnostics.appendChild(item);
  }

  // Puts the cursor at the start of line (1-based) of file and selects it.
  function goTo(file, line) {
    if (file !== current) showFile(file);
    const lines = editor.value.split("\n");
    let start = 0;
    for (let i = 0; i < line - 1 && i < lines.length; ++i) start += lines[i].length + 1;
    const end = start + (lines[line - 1] || "").length;
    editor.focus();
    editor.setSelectionRange(start, end);
    const lineHeight = editor.scrollHeight / Math.max(lines.length, 1);
    editor.scrollTop = Math.max(0, (line - 3) * lineHeight);
  }

  // --- set-up -----------------------------------------------------------
  const select = $("examples");
  QN_EXAMPLES.forEach((example, index) => {
    const option = document.createElement("option");
    option.value = index;
    option.textContent = example.name;
    select.appendChild(option);
  });
  select.addEventListener("change", () => loadExample(Number(select.value)));
  runButton.addEventListener("click", run);
  stopButton.addEventListener("click", stop);
  editor.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      run();
    } else if (event.key === "Tab") {
      event.preventDefault();
      editor.setRangeText("  ", editor.selectionStart, editor.selectionEnd, "end");
    }
  });
  loadExample(0);
  startWorker();
})();
