// The playground page in headless Chromium: node tests/web/page_test.mjs
// [page folder] [screenshot]. Serves the built page (build/wasm/web) on
// 127.0.0.1, then: the hello example's output after Run, its time from the
// click and the page's download; a program with an error in an included
// file, its diagnostic, and the click that moves the cursor there; an
// endless loop that Stop ends within a second, and a run after it. Keeps a
// screenshot. Chromium is the one on PATH, or the file CHROMIUM names.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";
import { chromium } from "playwright-core";
import { serve } from "../../web/serve.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");
const folder = path.resolve(process.argv[2] || path.join(root, "build", "wasm", "web"));
const screenshot = path.resolve(process.argv[3] || path.join(root, "build", "wasm", "playground.png"));
const EXAMPLES = createRequire(import.meta.url)(path.join(root, "web", "examples.js"));
const exampleIndex = (start) => String(EXAMPLES.findIndex((e) => e.name.startsWith(start)));

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch { /* next */ }
  }
  throw new Error("no chromium on PATH (or set CHROMIUM)");
}

let failures = 0;
function check(ok, what, detail = "") {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${detail ? ": " + detail : ""}`);
  if (!ok) failures++;
}

// What the native build prints for examples/hello.qn (its test checks it).
const HELLO = ["Hello, world", ...Array.from({ length: 10 }, (_, i) => {
  const fib = [0, 1, 1, 2, 3, 5, 8, 13, 21, 34][i];
  return `fib(${i}) = ${fib}`;
}), "sqrt(2) = 1.4142135623730951"].join("\n") + "\n";

if (!existsSync(path.join(folder, "qn_playground.wasm"))) {
  console.error(`no page in ${folder}: build the wasm preset first`);
  process.exit(2);
}
const server = await serve(folder);
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  const downloads = new Map();
  const outside = [];
  page.on("response", async (response) => {
    if (!response.url().startsWith(url)) outside.push(response.url());
    try { downloads.set(response.url(), (await response.body()).length); } catch { /* none */ }
  });
  const idle = () => page.waitForFunction(() => document.body.dataset.state === "idle");

  const loadStart = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById("status").textContent === "Ready.");
  console.log(`page ready ${Date.now() - loadStart} ms after navigation`);

  // 1. The hello example.
  const clicked = Date.now();
  await page.click("#run");
  await idle();
  const seen = Date.now() - clicked;
  const runMs = await page.evaluate(() => window.qnLastRunMs);
  const text = await page.textContent("#output");
  check(text === HELLO, "hello example prints what the native build prints",
        text === HELLO ? "" : JSON.stringify(text));
  check(runMs < 200, "hello output within 200 ms of Run",
        `${runMs.toFixed(1)} ms in the page, ${seen} ms seen by the test`);
  const total = [...downloads.values()].reduce((a, b) => a + b, 0);
  const listing = [...downloads].map(([u, n]) => `${u.slice(url.length) || "/"} ${n}`).join(", ");
  check(total < 1024 * 1024, "page download under 1 MB", `${total} bytes (${listing})`);
  check(outside.length === 0, "nothing fetched from outside the server", outside.join(" "));

  // 2. Two files: main.qn includes util.qn, which the page keeps in a tab.
  await page.selectOption("#examples", exampleIndex("Two files"));
  const tabs = await page.$$eval("#tabs [role=tab]", (t) => t.map((e) => e.textContent));
  check(JSON.stringify(tabs) === '["main.qn","util.qn"]', "the example's files are tabs",
        JSON.stringify(tabs));
  await page.click("#run");
  await idle();
  const squares = await page.textContent("#output");
  const wanted = [0, 1, 2, 3, 4].map((i) => `${i} squared is ${i * i}\n`).join("") + "done\n";
  check(squares === wanted, "#include reads the other tab's file", JSON.stringify(squares));

  // 3. An error in an included file: its diagnostic, and the click on it.
  await page.selectOption("#examples", exampleIndex("An error"));
  await page.click("#run");
  await idle();
  const items = await page.$$eval("#diagnostics li", (li) => li.map((e) => e.textContent));
  check(items.some((t) => t.startsWith("broken.qn:3: Undefined variable")),
        "the error's diagnostic names broken.qn line 3", JSON.stringify(items));
  await page.click("#diagnostics li:not(.note)");
  const cursor = await page.evaluate(() => {
    const e = document.getElementById("editor");
    const tab = document.querySelector('#tabs [aria-selected="true"]').textContent;
    return { tab, line: e.value.slice(0, e.selectionStart).split("\n").length,
             focused: document.activeElement === e };
  });
  check(cursor.tab === "broken.qn" && cursor.line === 3 && cursor.focused,
        "clicking the diagnostic puts the cursor on broken.qn line 3", JSON.stringify(cursor));

  // 4. An endless loop, and Stop.
  await page.selectOption("#examples", exampleIndex("Endless"));
  await page.click("#run");
  await page.waitForTimeout(500);
  const stillRunning = await page.evaluate(() => document.body.dataset.state === "running");
  check(stillRunning, "the endless loop is still running after 500 ms");
  const stopClicked = Date.now();
  await page.click("#stop");
  await idle();
  const stopMs = Date.now() - stopClicked;
  const stopStatus = await page.textContent("#status");
  check(stopMs < 1000 && stopStatus.startsWith("Stopped"), "Stop ends the loop within 1 s",
        `${stopMs} ms, "${stopStatus}"`);
  // A loop that prints without end: the page stays responsive, keeps at
  // most its output limit, and Stop still ends it within a second.
  await page.waitForFunction(() => !document.getElementById("run").disabled);
  await page.fill("#editor", 'void main() {\n  num i = 0;\n  while (1) {\n    print("line ", i);\n    i = i + 1;\n  }\n}\n');
  await page.click("#run");
  await page.waitForTimeout(1500);
  const flood = await page.evaluate(() => document.getElementById("output").textContent);
  check(/line \d+\n$/.test(flood) && flood.length <= 2 * (1 << 16) + 64,
        "printing in an endless loop reaches the page, within the output limit",
        `${flood.length} characters`);
  const floodStop = Date.now();
  await page.click("#stop");
  await idle();
  check(Date.now() - floodStop < 1000, "Stop ends the printing loop within 1 s",
        `${Date.now() - floodStop} ms`);

  // The engine is back: the hello example runs again.
  await page.waitForFunction(() => !document.getElementById("run").disabled);
  await page.selectOption("#examples", exampleIndex("Hello"));
  await page.click("#run");
  await idle();
  check(await page.textContent("#output") === HELLO, "after Stop, a new run works");
  check(errors.length === 0, "no script errors in the page", errors.join(" | "));

  mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot });
  console.log(`screenshot: ${screenshot}`);
} finally {
  await browser.close();
  server.close();
}
if (failures) {
  console.error(`${failures} check(s) failed`);
  process.exit(1);
}
console.log("all page checks passed");
