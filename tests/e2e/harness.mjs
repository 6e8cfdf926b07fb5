// Plumbing for the browser tests: the bridge server process, the browser, and a page wired to
// the server the way the desktop window wires it to the program.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before } from "node:test";

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run the tests through run-browser-tests.sh`);
  return value;
};

// playwright-core and axe-core are among the page's pinned packages; no browser is ever downloaded.
const uiRequire = createRequire(join(env("PICTARO_UI_DIR"), "package.json"));
const { chromium } = uiRequire("playwright-core");
const AXE_SOURCE = readFileSync(uiRequire.resolve("axe-core/axe.min.js"), "utf8");

export const SCREENSHOTS = env("PICTARO_SCREENSHOTS");

// How long a batch of the tests' small pictures may take on a busy machine, and the start of
// the notice that ends it ("Batch finished: 2 converted.").
export const BATCH_TIMEOUT = 180_000;
export const BATCH_FINISHED = "Batch finished: ";

const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export async function startServer() {
  const child = spawn(env("PICTARO_BRIDGE_SERVER"), ["--lifetime", "600"], { stdio: ["ignore", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("bridge server did not start")), 15000);
    child.once("exit", (code) => reject(new Error(`bridge server exited with ${code}`)));
    lines.once("line", (line) => {
      clearTimeout(timer);
      const match = /^listening (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (match) resolve(match[1]);
      else reject(new Error(`unexpected server output: ${line}`));
    });
  });
  const script = await (await fetch(`${origin}/__test/bridge.js`)).text();
  return {
    origin,
    script,
    async queueDialog(paths) {
      const res = await fetch(`${origin}/__test/dialog`, { method: "POST", body: JSON.stringify(paths) });
      if (!res.ok) throw new Error(await res.text());
    },
    async dialogsSeen() {
      return (await fetch(`${origin}/__test/dialogs`)).json();
    },
    async stop() {
      await fetch(`${origin}/__test/quit`, { method: "POST" }).catch(() => undefined);
      if (child.exitCode === null) {
        await new Promise((resolve) => {
          const timer = setTimeout(() => {
            child.kill("SIGKILL");
            resolve();
          }, 5000);
          child.once("exit", () => {
            clearTimeout(timer);
            resolve();
          });
        });
      }
    },
  };
}

export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "pictaro-e2e-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: env("PICTARO_CHROMIUM"),
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1260, height: 780 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The bridge server, the browser and a scratch folder shared by the tests of one file: started
// before its first test and stopped, the folder removed, after its last. The fields are set once
// the tests run, so read them inside the tests.
export function sharedSession(prefix) {
  const session = {
    work: null,
    server: null,
    browser: null,
    // A folder of that name inside the scratch folder, made if it is not there yet.
    folder(name) {
      const dir = join(session.work, name);
      mkdirSync(dir, { recursive: true });
      return dir;
    },
  };
  before(async () => {
    session.work = mkdtempSync(join(tmpdir(), prefix));
    session.server = await startServer();
    session.browser = await startBrowser();
  });
  after(async () => {
    await session.browser?.close();
    await session.server?.stop();
    if (session.work) rmSync(session.work, { recursive: true, force: true });
  });
  return session;
}

// Waits for the page's notice to say `text` (a part of it is enough).
export async function waitForNotice(page, text, timeout = 10_000) {
  await page.locator(".notice .notice-text", { hasText: text }).waitFor({ timeout });
}

// Opens the page with the window's bridge script in place. The script posts each message to a
// web-view message handler; here that handler hands the message to the bridge server, telling
// it which frame and origin sent it, as the window itself would know. `startFiles` are handed to
// the page as a drop before any of its scripts runs, as the window does with the files named on
// its command line when the page is quicker to load than to subscribe.
export async function openPage({ browser, server }, viewport, { startFiles = [] } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  const problems = [];
  const requests = [];
  // Every command the page sent, as { name, args }, in order.
  const commands = [];
  // While set, convert_image messages wait here before they reach the server, so that a test
  // can look at the page in the middle of a batch.
  let convertGate = null;
  // The window's own services answered here, as the desktop would: every call recorded in
  // order, the settings kept in memory (`settings`: a record, null, or "damaged").
  const services = [];
  const desk = { settings: null };
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console error: ${msg.text()}`);
  });
  page.on("request", (request) => requests.push({ url: request.url(), type: request.resourceType() }));
  await page.exposeBinding("__pictaroTestPost", async (source, text) => {
    const message = JSON.parse(String(text));
    if (message.kind === "shell") {
      services.push({ name: message.name, args: message.args });
      if (message.name === "load_settings") {
        if (desk.settings === "damaged") {
          desk.settings = null;
          return JSON.stringify({ ok: false, error: "Your saved settings could not be read, so the defaults are used." });
        }
        return JSON.stringify({ ok: true, value: desk.settings });
      }
      if (message.name === "save_settings") desk.settings = message.args.settings;
      return JSON.stringify({ ok: true, value: null });
    }
    if (message.kind === "command") {
      commands.push({ name: message.name, args: message.args });
      if (message.name === "convert_image" && convertGate !== null) {
        const gate = convertGate;
        gate.waiting += 1;
        await gate.opened;
      }
    }
    const res = await fetch(`${server.origin}/__bridge`, {
      method: "POST",
      body: String(text),
      headers: {
        "X-Frame-Origin": new URL(source.frame.url()).origin,
        "X-Top-Frame": source.frame === source.page.mainFrame() ? "1" : "0",
      },
    });
    return res.text();
  });
  await page.addInitScript(() => {
    const pictaro = { postMessage: (text) => window.__pictaroTestPost(text) };
    Object.defineProperty(window, "webkit", { value: { messageHandlers: { pictaro } } });
  });
  await page.addInitScript({ content: server.script });
  if (startFiles.length > 0) {
    await page.addInitScript((paths) => {
      window.__PICTARO_DRAG__({ type: "over", paths: [] });
      window.__PICTARO_DRAG__({ type: "drop", paths });
    }, startFiles);
  }
  await page.goto(`${server.origin}/`);
  await page.waitForSelector(".app-frame");
  return {
    page,
    problems,
    requests,
    commands,
    services,
    desk,
    holdConversions() {
      let open;
      const opened = new Promise((resolve) => {
        open = resolve;
      });
      convertGate = { waiting: 0, opened, open };
    },
    async conversionsHeld(count) {
      const deadline = Date.now() + 30_000;
      while ((convertGate?.waiting ?? 0) < count) {
        if (Date.now() > deadline) throw new Error(`no ${count} conversion(s) reached the gate`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    },
    releaseConversions() {
      const gate = convertGate;
      convertGate = null;
      gate?.open();
    },
    // Chooses `folder` for the output through the page's folder dialog.
    async chooseOutputFolder(folder) {
      await server.queueDialog([folder]);
      await page.click(".folder-picker");
      await page.locator(".folder-text", { hasText: folder }).waitFor();
    },
    // Starts the batch and waits for it to finish.
    async convertAll() {
      await page.click(".primary-button");
      await waitForNotice(page, BATCH_FINISHED, BATCH_TIMEOUT);
    },
    // What the window does for a drag-and-drop event on its web view.
    async drag(type, paths = []) {
      await page.evaluate(([t, p]) => window.__PICTARO_DRAG__({ type: t, paths: p }), [type, paths]);
    },
    // What the window shows, with transitions run to their end, for review by eye.
    async shot(name) {
      await page.screenshot({ path: join(SCREENSHOTS, `${name}.png`), animations: "disabled" });
    },
  };
}

// Runs axe-core over the page as it is and returns its serious and critical findings, one line
// each, naming the rule and the elements. The script is evaluated through the browser's
// debugging protocol, which the page's content security policy does not govern.
export async function seriousAccessibilityFindings(page) {
  // Colours are judged as they settle: a control just clicked may still be fading to its new
  // background, and on a busy machine axe would read a colour half-way (contrast 3.9 instead of
  // the 4.5 the settled colours give). Endless animations (a spinner) are not waited for.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
  await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(async () => {
    const report = await window.axe.run(document, { resultTypes: ["violations"] });
    return report.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => `${n.target.join(" ")}: ${n.failureSummary ?? ""}`.replace(/\s+/g, " ")),
    }));
  });
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}) ${n}`));
}

// Waits until the page lists `count` files and has read every one of them.
export async function waitForInspections(page, count) {
  await page.waitForFunction(
    (n) => {
      const metas = [...document.querySelectorAll(".file-item .file-meta")];
      return metas.length === n && metas.every((m) => m.textContent !== "Reading image…");
    },
    count,
    { timeout: 60_000 },
  );
}
