// Browser tests of the page: real pictures go through the real back end, by dialog and by drop,
// and the page's list, previews, queue view, notices and the files written are checked.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { openPage, startBrowser, startServer } from "./harness.mjs";
import { badge, pngSize, stripes, writeBmp, writePng } from "./pictures.mjs";

const NOTICE = {
  nothingAdded: "No new supported images found. Add PNG, JPG, WebP, BMP, GIF, or TIFF files.",
  noFolder: "Select an output folder before converting.",
  finished: "Batch finished. Check individual results for errors.",
  browseOutside: "Open the desktop app to select files.",
  folderOutside: "Open the desktop app to choose a folder.",
};
const BATCH_TIMEOUT = 180_000;

let server;
let browser;
let work;

before(async () => {
  work = mkdtempSync(join(tmpdir(), "pictaro-e2e-"));
  server = await startServer();
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

// The page's size text, restated for the sizes these small files have.
function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  const tenths = Math.floor((bytes * 10 + 512) / 1024);
  return `${Math.floor(tenths / 10)}.${tenths % 10} KB`;
}

function folder(name) {
  const dir = join(work, name);
  mkdirSync(dir, { recursive: true });
  return dir;
}

async function texts(page, selector) {
  return page.locator(selector).allInnerTexts();
}

async function noticeIs(page, text, timeout = 10_000) {
  await page.locator(".notice .notice-text", { hasText: text }).waitFor({ timeout });
}

async function waitForInspections(page, count) {
  await page.waitForFunction(
    (n) => {
      const metas = [...document.querySelectorAll(".file-item .file-meta")];
      return metas.length === n && metas.every((m) => m.textContent !== "Reading image…");
    },
    count,
    { timeout: 60_000 },
  );
}

function assertCleanSession(ui) {
  assert.deepEqual(ui.problems, []);
  const foreign = ui.requests.filter((url) => !url.startsWith(server.origin + "/") && !url.startsWith("data:"));
  assert.deepEqual(foreign, [], "the page loads nothing from anywhere else");
}

test("1260 x 780: pictures added by dialog are inspected, converted to SVG and listed", async () => {
  const src = folder("svg-src");
  const out = folder("svg-out");
  const badgePath = join(src, "badge.png");
  const stripesPath = join(src, "stripes.bmp");
  const brokenPath = join(src, "broken.png");
  const badgeBytes = writePng(badgePath, 160, 120, badge);
  const stripesBytes = writeBmp(stripesPath, 120, 90, stripes);
  writeFileSync(brokenPath, "this is not a picture");
  writeFileSync(join(src, "notes.txt"), "text");

  const ui = await openPage(browser, server, { width: 1260, height: 780 });
  const { page } = ui;

  // The empty workspace.
  assert.equal(await page.title(), "Pictaro Pro — Image & SVG Converter");
  assert.equal(await page.innerText(".input-panel .subtle"), "0 files added");
  assert.equal(await page.innerText(".empty-note"), "Your images will appear here after import.");
  assert.equal(await page.locator(".file-head .text-button").count(), 0);
  assert.equal(await page.locator(".nav-count").count(), 0);
  assert.deepEqual(await texts(page, ".preview-placeholder"), ["Select an image", "Convert this image to compare"]);
  assert.equal(await page.innerText(".primary-button"), "Convert Files");
  assert.equal(await page.isDisabled(".primary-button"), true);
  await ui.shot("wide-empty");

  // Add three files through the open dialog.
  await server.queueDialog([badgePath, stripesPath, brokenPath]);
  await page.click(".dropzone");
  await waitForInspections(page, 3);
  const [imageDialog] = await server.dialogsSeen();
  assert.deepEqual(imageDialog, {
    title: "Choose images",
    multiple: true,
    filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "bmp", "gif", "tif", "tiff"] }],
  });
  assert.equal(await page.innerText(".input-panel .subtle"), "3 files added");
  assert.deepEqual(await texts(page, ".file-item .file-name"), ["badge.png", "stripes.bmp", "broken.png"]);
  assert.deepEqual(await texts(page, ".file-item .file-meta"), [
    `160 × 120 · ${sizeText(badgeBytes)}`,
    `120 × 90 · ${sizeText(stripesBytes)}`,
    "Cannot read file",
  ]);
  const inspectError = await page.getAttribute(".error-indicator", "title");
  assert.ok(inspectError && inspectError.length > 0, "the failed inspection's message is the tooltip");
  assert.equal(await page.innerText(".nav-count"), "3");

  // The first entry is current: its original preview is shown.
  const original = page.locator(".preview-side").first();
  assert.equal(await original.locator("img").getAttribute("alt"), "Original badge.png");
  assert.match(await original.locator("img").getAttribute("src"), /^data:image\/png;base64,/);
  assert.equal(await original.locator(".preview-caption").innerText(), "160 × 120");

  // Dragging highlights the drop zone; a drop of nothing new only shows the notice.
  await ui.drag("over");
  assert.equal(await page.locator(".dropzone.drop-active").count(), 1);
  await ui.drag("leave");
  assert.equal(await page.locator(".dropzone.drop-active").count(), 0);
  await ui.drag("drop", [join(src, "notes.txt"), badgePath]);
  await noticeIs(page, NOTICE.nothingAdded);
  assert.equal(await page.locator(".file-item").count(), 3);
  await page.click('button[aria-label="Dismiss notice"]');
  assert.equal(await page.locator(".notice").count(), 0);

  // No folder yet.
  assert.equal(await page.innerText(".primary-button"), "Convert 2 Files");
  await page.click(".primary-button");
  await noticeIs(page, NOTICE.noFolder);

  await server.queueDialog([out]);
  await page.click(".folder-picker");
  await page.locator(".folder-text", { hasText: out }).waitFor();
  const folderDialog = (await server.dialogsSeen())[1];
  assert.equal(folderDialog.title, "Choose destination folder");
  assert.equal(folderDialog.directory, true);

  // The batch.
  await page.click(".primary-button");
  await noticeIs(page, NOTICE.finished, BATCH_TIMEOUT);
  assert.deepEqual(readdirSync(out).sort(), ["badge-pictaro.svg", "stripes-pictaro.svg"]);
  const svgPaths = {};
  for (const name of ["badge", "stripes"]) {
    const svg = readFileSync(join(out, `${name}-pictaro.svg`), "utf8");
    assert.match(svg, /<svg[\s>]/);
    svgPaths[name] = (svg.match(/<path/g) ?? []).length;
    assert.ok(svgPaths[name] > 0, `${name} traced into paths`);
  }
  assert.equal(await page.locator(".file-item .status-success").count(), 2);
  assert.equal(await page.locator(".file-item .error-indicator").count(), 1);
  assert.equal(await page.innerText(".summary-row strong >> nth=0"), "0 images");
  assert.equal(await page.isDisabled(".primary-button"), true);

  // The selection followed the batch to its last file; its result is shown beside the original.
  const exported = page.locator(".preview-side").nth(1);
  assert.equal(await page.innerText(".file-item.selected .file-name"), "stripes.bmp");
  assert.equal(await exported.locator("img").getAttribute("alt"), "Converted result for stripes.bmp");
  assert.match(await exported.locator("img").getAttribute("src"), /^data:image\/svg\+xml;base64,/);
  assert.equal(await exported.locator(".preview-caption").innerText(), `${svgPaths.stripes} vector paths`);
  await ui.shot("wide-converted");

  // Selecting another entry shows its own result.
  await page.click(".file-item >> nth=0 >> .file-select");
  assert.equal(await exported.locator(".preview-caption").innerText(), `${svgPaths.badge} vector paths`);

  // The queue view.
  await page.click(".nav-item >> nth=1");
  assert.equal(await page.innerText(".topbar strong"), "Batch Queue");
  assert.equal(await page.innerText(".heading h1"), "Batch Processing Queue");
  assert.deepEqual(await texts(page, ".queue-stat strong"), ["3", "2", "1"]);
  assert.deepEqual(await texts(page, ".queue-row .queue-status"), ["Done", "Done", "Error"]);
  assert.deepEqual(await texts(page, ".queue-row .output-path"), [
    `${join(out, "badge-pictaro.svg")} · ${svgPaths.badge} paths`,
    `${join(out, "stripes-pictaro.svg")} · ${svgPaths.stripes} paths`,
    inspectError,
  ]);
  assert.equal(await page.getAttribute(".queue-row >> nth=2 >> .queue-filename", "title"), brokenPath);
  await ui.shot("wide-queue");

  await page.click(".queue-panel .text-button");
  assert.deepEqual(await texts(page, ".queue-stat strong"), ["1", "0", "1"]);
  assert.deepEqual(await texts(page, ".queue-row .queue-filename"), ["broken.png"]);

  // The bridge grants the two commands and nothing else.
  const refused = await page.evaluate(() =>
    window.__PICTARO__.invoke("delete_files", {}).then(
      () => "granted",
      (message) => message,
    ),
  );
  assert.notEqual(refused, "granted");
  assertCleanSession(ui);
  await page.close();
});

test("900 px wide: dropped pictures become PNG files, shrunk to the maximum dimension, never replacing one", async () => {
  const src = folder("png-src");
  const out = folder("png-out");
  const sunsetPath = join(src, "sunset.png");
  const badgePath = join(src, "badge.png");
  writePng(sunsetPath, 800, 600, (x, y) => [Math.floor((x * 255) / 799), Math.floor((y * 255) / 599), 120]);
  writePng(badgePath, 160, 120, badge);

  const ui = await openPage(browser, server, { width: 900, height: 760 });
  const { page } = ui;

  // The narrow sidebar keeps only the mark and the navigation icons, and still navigates.
  const sidebar = await page.locator(".sidebar").boundingBox();
  assert.equal(Math.round(sidebar.width), 80);
  assert.equal(await page.isVisible(".brand-title"), false);
  assert.equal(await page.isVisible(".nav-label >> nth=0"), false);
  assert.equal(await page.isVisible(".toolkit"), false);
  await page.click(".nav-item >> nth=1");
  assert.equal(await page.innerText(".empty-queue strong"), "No images in the queue");
  await ui.shot("narrow-queue-empty");
  await page.click(".secondary-button");
  assert.equal(await page.innerText(".heading h1"), "Image Conversion Studio");

  await ui.drag("enter");
  await ui.drag("over");
  assert.equal(await page.locator(".dropzone.drop-active").count(), 1);
  await ui.drag("drop", [sunsetPath, badgePath]);
  assert.equal(await page.locator(".dropzone.drop-active").count(), 0);
  await waitForInspections(page, 2);

  // Raster settings.
  await page.click(".format-button >> text=PNG");
  assert.equal(await page.innerText(".info-strip"), "Raster conversion preserves picture pixels. It does not create vector paths.");
  for (const id of ["#speckle", "#precision", "#color-mode", "#quality"]) assert.equal(await page.locator(id).count(), 0, id);
  await page.click(".format-button >> text=JPG");
  assert.equal(await page.locator("#quality").count(), 1);
  await page.click(".format-button >> text=PNG");
  await page.selectOption("#resize", "512");
  assert.equal(await page.innerText(".summary-row >> nth=1 >> strong"), "PNG");

  await server.queueDialog([out]);
  await page.click(".folder-picker");
  await page.locator(".folder-text", { hasText: out }).waitFor();
  await page.click(".primary-button");
  await noticeIs(page, NOTICE.finished, BATCH_TIMEOUT);

  assert.deepEqual(readdirSync(out).sort(), ["badge-pictaro.png", "sunset-pictaro.png"]);
  assert.deepEqual(pngSize(readFileSync(join(out, "sunset-pictaro.png"))), { width: 512, height: 384 });
  assert.deepEqual(pngSize(readFileSync(join(out, "badge-pictaro.png"))), { width: 160, height: 120 });
  const badgeOut = statSync(join(out, "badge-pictaro.png")).size;
  const exported = page.locator(".preview-side").nth(1);
  assert.match(await exported.locator("img").getAttribute("src"), /^data:image\/png;base64,/);
  assert.equal(await exported.locator(".preview-caption").innerText(), sizeText(badgeOut));
  await ui.shot("narrow-converted");

  await page.click(".nav-item >> nth=1");
  assert.deepEqual(await texts(page, ".queue-row .output-path"), [
    join(out, "sunset-pictaro.png"),
    join(out, "badge-pictaro.png"),
  ]);
  await ui.shot("narrow-queue");

  // Cleared entries may be added again; the next output gets a fresh name.
  await page.click(".queue-panel .text-button");
  assert.equal(await page.locator(".empty-queue").count(), 1);
  await page.click(".secondary-button");
  await ui.drag("drop", [badgePath]);
  await waitForInspections(page, 1);
  await page.click(".primary-button");
  await noticeIs(page, NOTICE.finished, BATCH_TIMEOUT);
  assert.deepEqual(readdirSync(out).sort(), ["badge-pictaro-1.png", "badge-pictaro.png", "sunset-pictaro.png"]);
  assert.equal(statSync(join(out, "badge-pictaro.png")).size, badgeOut);

  assertCleanSession(ui);
  await page.close();
});

test("in a plain browser the page only explains that it needs the desktop app", async () => {
  const seenBefore = (await server.dialogsSeen()).length;
  const page = await browser.context.newPage();
  await page.goto(`${server.origin}/`);
  await page.waitForSelector(".app-frame");
  await page.click(".dropzone");
  await noticeIs(page, NOTICE.browseOutside);
  await page.click(".folder-picker");
  await noticeIs(page, NOTICE.folderOutside);
  assert.equal(await page.isDisabled(".primary-button"), true);
  assert.equal((await server.dialogsSeen()).length, seenBefore, "no dialog was opened");
  await page.close();
});
