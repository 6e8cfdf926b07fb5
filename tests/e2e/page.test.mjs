// Browser tests of the page: real pictures go through the real back end, by dialog and by drop,
// and the page's list, previews, queue view, notices and the files written are checked.
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import {
  BATCH_TIMEOUT,
  openPage,
  sharedSession,
  waitForInspections,
  waitForNotice,
} from "./harness.mjs";
import { outcomePattern, sizeText } from "./outcomes.mjs";
import { badge, pngSize, stripes, writeBmp, writePng } from "./pictures.mjs";

const NOTICE = {
  nothingAdded: "No new supported images found. Add PNG, JPG, WebP, BMP, GIF, TIFF, HEIC, AVIF or JPEG XL files.",
  noFolder: "Select an output folder before converting.",
  browseOutside: "Open the desktop app to select files.",
  folderOutside: "Open the desktop app to choose a folder.",
};

const session = sharedSession("pictaro-e2e-");

async function texts(page, selector) {
  return page.locator(selector).allInnerTexts();
}

function assertCleanSession(ui) {
  assert.deepEqual(ui.problems, []);
  const foreign = ui.requests.filter(({ url }) => !url.startsWith(session.server.origin + "/") && !url.startsWith("data:"));
  assert.deepEqual(foreign, [], "the page loads nothing from anywhere else");
  const files = ui.requests.filter(({ url, type }) => (type === "font" || type === "image") && !url.startsWith("data:"));
  assert.deepEqual(files, [], "no font or image file is loaded");
}

// Computed colours read as rgb(); the tables below are written in the stylesheet's hex.
function rgb(hex) {
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

// Checks [selector, property, expected text or pattern] rows against the first element each
// selector finds, and reports every mismatch at once.
async function assertStyles(page, rows) {
  const wrong = [];
  for (const [selector, property, expected] of rows) {
    const element = page.locator(selector).first();
    if ((await element.count()) === 0) {
      wrong.push(`${selector}: not on the page`);
      continue;
    }
    const got = await element.evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);
    const ok = expected instanceof RegExp ? expected.test(got) : got === expected;
    if (!ok) wrong.push(`${selector} ${property}: ${got}, expected ${expected}`);
  }
  assert.deepEqual(wrong, []);
}

// The look of the empty converter view in a window of the application's opening size.
const WIDE_STYLES = [
  ["body", "min-width", "850px"],
  ["body", "font-family", /^"DM Sans", .*sans-serif$/],
  ["body", "color", rgb("#e8edf6")],
  ["body", "background-color", rgb("#0b111a")],
  [".app-frame", "background-color", rgb("#0c121b")],
  [".sidebar", "position", "fixed"],
  [".sidebar", "width", "245px"],
  [".sidebar", "background-color", rgb("#101824")],
  [".sidebar", "border-right", `1px solid ${rgb("#202c3c")}`],
  [".main-area", "margin-left", "245px"],
  [".main-area", "min-width", "700px"],
  [".brand-mark", "width", "43px"],
  [".brand-mark", "border-radius", "12px"],
  [".brand-mark", "background-image", `linear-gradient(145deg, ${rgb("#439cf0")}, ${rgb("#2d6ce6")})`],
  [".brand-title", "font-family", "Manrope, sans-serif"],
  [".brand-title", "font-size", "19px"],
  [".brand-title", "font-weight", "800"],
  [".brand-title span", "color", rgb("#5badff")],
  [".nav-item", "height", "43px"],
  [".nav-item.active", "color", rgb("#76b7ff")],
  [".nav-item.active", "background-color", rgb("#193453")],
  [".nav-item.active", "border-color", rgb("#235584")],
  [".nav-item:not(.active)", "color", rgb("#92a2b8")],
  [".topbar", "height", "72px"],
  [".topbar", "background-color", rgb("#0f1721")],
  [".topbar", "border-bottom", `1px solid ${rgb("#202c3c")}`],
  [".offline-dot", "background-color", rgb("#37c58c")],
  [".avatar", "width", "34px"],
  [".content", "max-width", "1430px"],
  [".heading h1", "font-family", "Manrope, sans-serif"],
  [".heading h1", "font-size", "28px"],
  [".heading h1", "font-weight", "700"],
  [".panel", "padding", "24px"],
  [".panel", "border-radius", "13px"],
  [".panel", "background-color", rgb("#121b27")],
  [".panel", "border", `1px solid ${rgb("#273348")}`],
  [".panel-title h2", "font-size", "14px"],
  [".panel-title h2", "font-weight", "800"],
  [".work-grid", "column-gap", "18px"],
  [".bottom-grid", "column-gap", "18px"],
  [".step", "width", "31px"],
  [".step", "height", "31px"],
  [".step", "color", rgb("#60b0ff")],
  [".step", "background-color", rgb("#1b3651")],
  [".dropzone", "min-height", "220px"],
  [".dropzone", "border-style", "dashed"],
  [".dropzone", "border-color", rgb("#33506d")],
  [".dropzone", "border-radius", "11px"],
  [".file-list", "min-height", "64px"],
  [".file-list", "max-height", "158px"],
  [".format-grid", "column-gap", "7px"],
  [".format-button", "min-height", "70px"],
  [".format-button.chosen", "background-color", rgb("#173e64")],
  [".format-button.chosen", "border-color", rgb("#3487db")],
  ["#color-mode", "width", "154px"],
  ["#color-mode", "height", "34px"],
  ["#speckle", "accent-color", rgb("#5caafa")],
  [".comparison-grid .preview-canvas", "height", "172px"],
  [".primary-button", "background-image", `linear-gradient(105deg, ${rgb("#3b9af2")}, ${rgb("#1b70db")})`],
  [".primary-button", "border-color", rgb("#4ca6ff")],
  [".primary-button", "opacity", "0.48"],
  [".primary-button", "cursor", "not-allowed"],
];

// Between the two breakpoints, and below the second one.
const MIDDLE_STYLES = [
  [".sidebar", "width", "211px"],
  [".main-area", "margin-left", "211px"],
  [".content", "padding", "30px 24px"],
  [".work-grid", "column-gap", "12px"],
  [".panel", "padding", "18px"],
  [".format-grid", "column-gap", "5px"],
  [".brand-title", "display", "block"],
  [".toolkit", "display", "flex"],
];
const NARROW_STYLES = [
  [".sidebar", "width", "80px"],
  [".main-area", "margin-left", "80px"],
  [".topbar", "padding", "0px 25px"],
  [".content", "padding", "26px 22px"],
  [".brand-mark", "display", "grid"],
  [".nav-item svg", "display", "block"],
  ...[".brand-text", ".section-label", ".nav-label", ".toolkit", ".privacy-tile", ".edition", ".sidebar-bottom"].map(
    (selector) => [selector, "display", "none"],
  ),
];

// The options record of every conversion the page asked for, in order.
function sentOptions(ui) {
  return ui.commands.filter((c) => c.name === "convert_image").map((c) => c.args.options);
}

const OPTION_KEYS = ["colorMode", "colorPrecision", "colors", "format", "jpegQuality", "maxDimension", "metadata", "preset", "speckle", "svgStyle", "traceResolution"];

test("1260 x 780: pictures added by dialog are inspected, converted to SVG and listed", async () => {
  const src = session.folder("svg-src");
  const out = session.folder("svg-out");
  const badgePath = join(src, "badge.png");
  const stripesPath = join(src, "stripes.bmp");
  const brokenPath = join(src, "broken.png");
  const badgeBytes = writePng(badgePath, 160, 120, badge);
  const stripesBytes = writeBmp(stripesPath, 120, 90, stripes);
  writeFileSync(brokenPath, "this is not a picture");
  writeFileSync(join(src, "notes.txt"), "text");

  const ui = await openPage(session, { width: 1260, height: 780 });
  const { page } = ui;

  // The document and the empty workspace.
  // The page keeps the window title, which carries the batch's share while one runs.
  assert.equal(await page.title(), "Pictaro Pro");
  const head = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    viewport: document.querySelector('meta[name="viewport"]')?.getAttribute("content"),
    theme: document.querySelector('meta[name="theme-color"]')?.getAttribute("content"),
    scripts: [...document.querySelectorAll("script[src]")].map((e) => `${e.type} ${new URL(e.src).pathname}`),
    styles: [...document.querySelectorAll('link[rel="stylesheet"]')].map((e) => new URL(e.href).pathname),
    rootIsOnlyChild: document.body.children.length === 1 && document.body.firstElementChild?.id === "root",
  }));
  assert.equal(head.lang, "en");
  assert.equal(head.charset, "UTF-8");
  assert.equal(head.viewport, "width=device-width, initial-scale=1.0");
  assert.equal(head.theme, "#0c121b");
  assert.equal(head.scripts.length, 1);
  assert.match(head.scripts[0], /^module \/assets\/index-[\w-]+\.js$/);
  assert.equal(head.styles.length, 1);
  assert.match(head.styles[0], /^\/assets\/index-[\w-]+\.css$/);
  assert.equal(head.rootIsOnlyChild, true);
  await assertStyles(page, WIDE_STYLES);
  assert.equal(await page.innerText(".summary-row strong >> nth=0"), "0 images");
  assert.equal(await page.innerText(".input-panel .subtle"), "0 files added");
  assert.equal(await page.innerText(".empty-note"), "Your images will appear here after import.");
  assert.equal(await page.locator(".file-head .text-button").count(), 0);
  assert.equal(await page.locator(".nav-count").count(), 0);
  assert.deepEqual(await texts(page, ".preview-placeholder"), ["Select an image", "Convert this image to compare"]);
  assert.equal(await page.innerText(".primary-button"), "Convert Files");
  assert.equal(await page.isDisabled(".primary-button"), true);
  await ui.shot("wide-empty");

  // Add three files through the open dialog.
  await session.server.queueDialog([badgePath, stripesPath, brokenPath]);
  await page.click(".dropzone");
  await waitForInspections(page, 3);
  const [imageDialog] = await session.server.dialogsSeen();
  assert.deepEqual(imageDialog, {
    title: "Choose images",
    multiple: true,
    filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "bmp", "gif", "tif", "tiff", "heic", "heif", "avif", "jxl"] }],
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
  await assertStyles(page, [
    [".file-item:not(.selected)", "background-color", rgb("#15212f")],
    [".file-item:not(.selected)", "border-color", rgb("#2b3b4f")],
    [".file-item.selected", "background-color", rgb("#1a3045")],
    [".file-item.selected", "border-color", rgb("#3e749f")],
    [".file-name", "max-width", "250px"],
    [".file-name", "text-overflow", "ellipsis"],
    [".error-indicator", "color", rgb("#f58d80")],
    [".preview-checker", "background-color", rgb("#1a2b3c")],
    [".preview-checker", "background-size", "20px 20px"],
    [".preview-checker img", "object-fit", "contain"],
  ]);

  // The first entry is current: its original preview is shown.
  const original = page.locator(".preview-side").first();
  assert.equal(await original.locator("img").getAttribute("alt"), "Original badge.png");
  assert.match(await original.locator("img").getAttribute("src"), /^data:image\/png;base64,/);
  assert.equal(await original.locator(".preview-caption").innerText(), "160 × 120");

  // Dragging highlights the drop zone; a drop of nothing new only says which file is there already.
  await ui.drag("over");
  assert.equal(await page.locator(".dropzone.drop-active").count(), 1);
  await ui.drag("leave");
  assert.equal(await page.locator(".dropzone.drop-active").count(), 0);
  await ui.drag("drop", [join(src, "notes.txt"), badgePath]);
  await waitForNotice(page, "Already in the list: badge.png");
  await ui.drag("drop", [join(src, "notes.txt")]);
  await waitForNotice(page, NOTICE.nothingAdded);
  assert.equal(await page.locator(".file-item").count(), 3);
  await assertStyles(page, [
    [".notice", "background-color", rgb("#213246")],
    [".notice", "border-color", rgb("#3d5d7d")],
    [".notice", "color", rgb("#bbd7f0")],
  ]);
  assert.equal(await page.getAttribute(".notice", "role"), "status");
  await page.click('button[aria-label="Dismiss notice"]');
  assert.equal(await page.locator(".notice").count(), 0);

  // No folder yet: Convert asks for one; cancelling that leaves the notice.
  assert.equal(await page.innerText(".primary-button"), "Convert 2 Files");
  await page.click(".primary-button");
  await waitForNotice(page, NOTICE.noFolder);
  assert.equal((await session.server.dialogsSeen())[1].title, "Choose destination folder");

  await ui.chooseOutputFolder(out);
  const folderDialog = (await session.server.dialogsSeen())[2];
  assert.equal(folderDialog.title, "Choose destination folder");
  assert.equal(folderDialog.directory, true);

  // The trace resolution is offered for colour traces only, auto first.
  assert.deepEqual(await texts(page, "#trace-resolution option"), ["Auto (best likeness)", "Full size (exact, slower)"]);
  assert.equal(await page.inputValue("#trace-resolution"), "auto");
  await page.selectOption("#color-mode", "binary");
  assert.equal(await page.locator("#trace-resolution").count(), 0);
  await page.selectOption("#color-mode", "color");
  await page.selectOption("#trace-resolution", "full");
  // The SVG text is compact unless asked otherwise.
  assert.deepEqual(await texts(page, "#svg-style option"), ["Compact (smaller file)", "Exact (long-standing text)"]);
  assert.equal(await page.inputValue("#svg-style"), "compact");

  // The batch.
  await ui.convertAll();
  assert.deepEqual(readdirSync(out).sort(), ["badge-pictaro.svg", "stripes-pictaro.svg"]);
  const svgPaths = {};
  for (const name of ["badge", "stripes"]) {
    const svg = readFileSync(join(out, `${name}-pictaro.svg`), "utf8");
    assert.match(svg, /<svg[\s>]/);
    svgPaths[name] = (svg.match(/<path/g) ?? []).length;
    assert.ok(svgPaths[name] > 0, `${name} traced into paths`);
    assert.match(svg, /<!-- Generator: Pictaro Pro /, `${name} written compact`);
  }
  assert.equal(await page.locator(".file-item .status-success").count(), 2);
  await assertStyles(page, [[".status-success", "color", rgb("#3ecb8b")]]);
  assert.deepEqual(
    sentOptions(ui).map((o) => [Object.keys(o).sort(), o.format, o.jpegQuality, o.traceResolution]),
    [
      [OPTION_KEYS, "svg", 90, "full"],
      [OPTION_KEYS, "svg", 90, "full"],
    ],
    "every conversion carries all eleven options, the JPEG quality too",
  );
  assert.equal(await page.locator(".file-item .error-indicator").count(), 1);
  assert.equal(await page.innerText(".summary-row strong >> nth=0"), "0 images");
  assert.equal(await page.isDisabled(".primary-button"), true);

  // The selection followed the batch to its last file; its result is shown beside the original.
  const exported = page.locator(".preview-side").nth(1);
  assert.equal(await page.innerText(".file-item.selected .file-name"), "stripes.bmp");
  assert.equal(await exported.locator("img").getAttribute("alt"), "Converted result for stripes.bmp");
  // A raster the program drew from the written document, never the document itself.
  assert.match(await exported.locator("img").getAttribute("src"), /^data:image\/(png|jpeg);base64,/);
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
  await assertStyles(page, [
    [".queue-head", "column-gap", "14px"],
    [".queue-status.done", "color", rgb("#7bdfb0")],
    [".queue-status.done", "background-color", rgb("#194c3b")],
    [".queue-status.error", "color", rgb("#ffa0a0")],
    [".queue-status.error", "background-color", rgb("#562e32")],
    [".queue-stat strong", "font-size", "29px"],
    [".queue-stat strong", "font-family", "Manrope, sans-serif"],
  ]);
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
  const src = session.folder("png-src");
  const out = session.folder("png-out");
  const sunsetPath = join(src, "sunset.png");
  const badgePath = join(src, "badge.png");
  writePng(sunsetPath, 800, 600, (x, y) => [Math.floor((x * 255) / 799), Math.floor((y * 255) / 599), 120]);
  writePng(badgePath, 160, 120, badge);

  const ui = await openPage(session, { width: 1100, height: 760 });
  const { page } = ui;
  await assertStyles(page, MIDDLE_STYLES);
  await page.setViewportSize({ width: 900, height: 760 });
  await assertStyles(page, NARROW_STYLES);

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
  await assertStyles(page, [[".file-name", "max-width", "180px"]]);

  // Raster settings.
  await page.click(".format-button >> text=PNG");
  assert.equal(await page.innerText(".info-strip"), "Raster conversion preserves picture pixels. It does not create vector paths.");
  for (const id of [".preset-group", "#speckle", "#precision", "#color-mode", "#quality", "#trace-resolution", "#svg-style"]) {
    assert.equal(await page.locator(id).count(), 0, id);
  }
  await page.click(".format-button >> text=JPG");
  assert.equal(await page.locator("#quality").count(), 1);
  await page.click(".format-button >> text=PNG");
  await page.selectOption("#resize", "512");
  assert.equal(await page.innerText(".summary-row >> nth=1 >> strong"), "PNG");

  await ui.chooseOutputFolder(out);
  await ui.convertAll();

  assert.deepEqual(readdirSync(out).sort(), ["badge-pictaro.png", "sunset-pictaro.png"]);
  assert.deepEqual(pngSize(readFileSync(join(out, "sunset-pictaro.png"))), { width: 512, height: 384 });
  assert.deepEqual(pngSize(readFileSync(join(out, "badge-pictaro.png"))), { width: 160, height: 120 });
  const badgeOut = statSync(join(out, "badge-pictaro.png")).size;
  // Each file's outcome: its size against the source's, the size it was shrunk to (the badge
  // already fits the limit), and the time it took.
  const outcomes = await texts(page, ".file-item .file-outcome");
  assert.equal(outcomes.length, 2);
  assert.match(outcomes[0], outcomePattern(sunsetPath, join(out, "sunset-pictaro.png"), "resized to 512 × 384"));
  assert.match(outcomes[1], outcomePattern(badgePath, join(out, "badge-pictaro.png")));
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
  assert.equal(await page.innerText(".input-panel .subtle"), "1 file added");
  assert.equal(await page.innerText(".summary-row strong >> nth=0"), "1 image");
  assert.equal(await page.innerText(".primary-button"), "Convert 1 File");
  await ui.convertAll();
  assert.deepEqual(readdirSync(out).sort(), ["badge-pictaro-1.png", "badge-pictaro.png", "sunset-pictaro.png"]);
  assert.equal(statSync(join(out, "badge-pictaro.png")).size, badgeOut);

  assertCleanSession(ui);
  await page.close();
});

test("a running batch locks the list, keeps its settings, and stops after the file under way", async () => {
  const src = session.folder("stop-src");
  const out = session.folder("stop-out");
  const paths = ["one", "two", "three"].map((name) => join(src, `${name}.png`));
  for (const path of paths) writePng(path, 64, 48, badge);
  const latePath = join(src, "late.bmp");
  writeBmp(latePath, 40, 30, stripes);

  const ui = await openPage(session, { width: 1260, height: 780 });
  const { page } = ui;
  await ui.drag("drop", paths);
  await waitForInspections(page, 3);
  await ui.chooseOutputFolder(out);

  // The first conversion is held on its way to the program.
  ui.holdConversions();
  await page.click(".primary-button");
  await ui.conversionsHeld(1);
  assert.equal(await page.innerText(".primary-button"), "Stop");
  assert.equal(await page.isEnabled(".primary-button"), true);
  assert.equal(await page.locator(".file-item >> nth=0 >> .spin").count(), 1);
  assert.equal(await page.getAttribute(".batch-bar", "aria-valuenow"), "0");
  assert.equal(await page.innerText(".batch-text"), "0 of 3 files");
  assert.equal(await page.title(), "0 % · Pictaro Pro");
  await assertStyles(page, [
    [".spin", "animation-duration", "1.2s"],
    [".spin", "animation-timing-function", "linear"],
    [".spin", "animation-iteration-count", "infinite"],
  ]);
  for (const selector of [".file-item .small-icon-button", ".file-head .text-button", ".folder-picker"]) {
    for (const button of await page.locator(selector).all()) assert.equal(await button.isDisabled(), true, selector);
  }
  assert.equal(await page.isEnabled(".dropzone"), true);

  // Settings may change and files may arrive meanwhile; neither touches the batch under way.
  await page.click(".format-button >> text=PNG");
  await ui.drag("drop", [latePath]);
  await waitForInspections(page, 4);
  assert.equal(await page.innerText(".input-panel .subtle"), "4 files added");
  await page.locator(".primary-button").scrollIntoViewIfNeeded();
  await ui.shot("wide-running");

  await page.click(".nav-item >> nth=1");
  assert.equal(await page.isDisabled(".queue-panel .text-button"), true);
  assert.deepEqual(await texts(page, ".queue-row .queue-status"), ["Processing", "Ready", "Ready", "Ready"]);
  await assertStyles(page, [
    [".queue-status.converting", "color", rgb("#99ccff")],
    [".queue-status.converting", "background-color", rgb("#274971")],
    [".queue-status.ready", "color", rgb("#bfcede")],
    [".queue-status.ready", "background-color", rgb("#2b3d4c")],
  ]);
  await page.click(".nav-item >> nth=0");

  // Stop cancels the file under way. This one is still held on its way to the program, which
  // has no job of that name yet: it then converts it, and the row says so in the end.
  await page.click(".primary-button");
  assert.equal(await page.innerText(".primary-button"), "Stopping…");
  assert.equal(await page.isDisabled(".primary-button"), true);
  assert.equal(await page.innerText(".file-item >> nth=0 >> .file-stopped"), "Stopped");
  const cancel = ui.commands.find((c) => c.name === "cancel_job");
  const convert = ui.commands.find((c) => c.name === "convert_image");
  assert.equal(cancel.args.jobId, convert.args.jobId);
  ui.releaseConversions();
  await waitForNotice(page, "Stopped. Nothing was written for the stopped file; the remaining files stay in the queue.", BATCH_TIMEOUT);
  assert.deepEqual(readdirSync(out), ["one-pictaro.svg"]);
  assert.equal(await page.locator(".file-item .status-success").count(), 1);
  // Three waiting, and the finished file again: it was made as SVG, and PNG is chosen now.
  assert.equal(await page.innerText(".primary-button"), "Convert 4 Files");
  assert.equal(await page.title(), "Pictaro Pro");
  assert.equal(await page.isEnabled(".file-head .text-button"), true);

  // The next batch takes the rest, the late file included, with the settings of its own start.
  await ui.convertAll();
  assert.deepEqual(readdirSync(out).sort(), [
    "late-pictaro.png",
    "one-pictaro.png",
    "one-pictaro.svg",
    "three-pictaro.png",
    "two-pictaro.png",
  ]);
  assert.deepEqual(
    sentOptions(ui).map((o) => [Object.keys(o).sort(), o.format, o.speckle]),
    [
      [OPTION_KEYS, "svg", 4],
      [OPTION_KEYS, "png", 4],
      [OPTION_KEYS, "png", 4],
      [OPTION_KEYS, "png", 4],
      [OPTION_KEYS, "png", 4],
    ],
  );
  assertCleanSession(ui);
  await page.close();
});

test("files handed over before the page listens are listed once it does, as a drop would be", async () => {
  const src = session.folder("start-files");
  const firstPath = join(src, "first.png");
  const secondPath = join(src, "second.bmp");
  const notesPath = join(src, "notes.txt");
  writePng(firstPath, 30, 20, stripes);
  writeBmp(secondPath, 12, 10, badge);
  writeFileSync(notesPath, "not a picture\n");

  const startFiles = [firstPath, notesPath, secondPath];
  const ui = await openPage(session, { width: 1260, height: 780 }, { startFiles });
  const { page } = ui;
  await waitForInspections(page, 2);
  assert.deepEqual(await texts(page, ".file-item .file-name"), ["first.png", "second.bmp"]);
  // Only the drop waited for the page: the drag that came before it left the drop zone dark.
  assert.equal(await page.locator(".dropzone.drop-active").count(), 0);
  assert.deepEqual(
    ui.commands.map(({ name, args }) => [name, args.path]),
    // A name that is no picture may still be a folder: the program is asked to list it.
    [["inspect_image", firstPath], ["list_folder", notesPath], ["inspect_image", secondPath]],
  );
  assertCleanSession(ui);
  await page.close();
});

test("in a plain browser the page only explains that it needs the desktop app", async () => {
  const seenBefore = (await session.server.dialogsSeen()).length;
  const page = await session.browser.context.newPage();
  await page.goto(`${session.server.origin}/`);
  await page.waitForSelector(".app-frame");
  await page.click(".dropzone");
  await waitForNotice(page, NOTICE.browseOutside);
  await page.click(".folder-picker");
  await waitForNotice(page, NOTICE.folderOutside);
  assert.equal(await page.isDisabled(".primary-button"), true);
  assert.equal((await session.server.dialogsSeen()).length, seenBefore, "no dialog was opened");
  await page.close();
});
