// Browser tests of the compare view and of the page's accessibility: real pictures are
// converted by the real back end, then looked at closely the way a user would, with the mouse,
// the wheel, a touchpad pinch and the keyboard.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { openPage, seriousAccessibilityFindings, sharedSession, waitForInspections } from "./harness.mjs";
import { outcomePattern } from "./outcomes.mjs";
import { badge, readPng, stripes, writeBmp, writePng } from "./pictures.mjs";

const DIALOG = '[role="dialog"]';
const RESULT_OPENER = ".preview-side >> nth=1 >> .preview-open";
const ORIGINAL_OPENER = ".preview-side >> nth=0 >> .preview-open";

const session = sharedSession("pictaro-e2e-compare-");

// A page whose pictures were dropped on it and converted in one batch. `later` are dropped after
// the batch, so they stay unconverted.
async function convertedPage(name, viewport, pictures, { format = "SVG", later = [] } = {}) {
  const src = session.folder(`${name}-src`);
  const out = session.folder(`${name}-out`);
  const paths = pictures.map(([file, write]) => {
    const path = join(src, file);
    write(path);
    return path;
  });
  const ui = await openPage(session, viewport);
  const { page } = ui;
  await ui.drag("drop", paths);
  await waitForInspections(page, paths.length);
  if (format !== "SVG") await page.click(`.format-button >> text=${format}`);
  await ui.chooseOutputFolder(out);
  await ui.convertAll();
  const laterPaths = later.map(([file, write]) => {
    const path = join(src, file);
    write(path);
    return path;
  });
  if (laterPaths.length > 0) {
    await ui.drag("drop", laterPaths);
    await waitForInspections(page, paths.length + laterPaths.length);
  }
  return { ui, page, src, out };
}

const BADGE = ["badge.png", (path) => writePng(path, 160, 120, badge)];
const STRIPES = ["stripes.bmp", (path) => writeBmp(path, 120, 90, stripes)];
const BROKEN = ["broken.png", (path) => writeFileSync(path, "not a picture")];
const LATE = ["late.png", (path) => writePng(path, 90, 60, stripes)];
// Large enough that zooming in from the fit leaves it wider and taller than the view.
const POSTER = ["poster.png", (path) => writePng(path, 640, 480, (x, y) => badge(x / 4, y / 4))];

// Opens the compare view from one of the previews' openers, by a click.
async function openCompare(page, opener) {
  await page.click(opener);
  await page.waitForSelector(DIALOG);
}

async function closeCompareByEscape(page) {
  await page.keyboard.press("Escape");
  await page.waitForSelector(DIALOG, { state: "detached" });
}

// What the view shows right now, read from the page.
async function viewState(page) {
  return page.evaluate(() => {
    const dialog = document.querySelector('[role="dialog"]');
    if (dialog === null) return null;
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const viewports = [...dialog.querySelectorAll(".compare-viewport")];
    return {
      title: dialog.querySelector("#compare-title")?.textContent,
      outcome: dialog.querySelector("#compare-outcome")?.textContent,
      zoom: dialog.querySelector(".compare-zoom")?.textContent,
      position: dialog.querySelector(".compare-position")?.textContent,
      viewports: viewports.map((vp) => ({
        box: box(vp),
        inner: { width: vp.clientWidth, height: vp.clientHeight },
        // The sides' pictures, original first. The part in view drawn again at a deep zoom lies
        // over its side's picture once it arrives, which may be at any moment: it is left out.
        images: [...vp.querySelectorAll("img:not(.compare-detail)")].map((img) => ({ alt: img.alt, src: img.src, box: box(img) })),
      })),
      focusInside: dialog.contains(document.activeElement),
      scrollY: window.scrollY,
    };
  });
}

function near(actual, expected, tolerance, what) {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual}, expected ${expected} ± ${tolerance}`);
}

// The image's place relative to its own viewport: the same on both sides when they are in step.
function placeIn(viewport, image) {
  return { x: image.box.x - viewport.box.x, y: image.box.y - viewport.box.y, width: image.box.width, height: image.box.height };
}

test("the compare view opens by click and by keyboard, keeps focus inside, and closes by Escape or its button", async () => {
  const { ui, page } = await convertedPage("open", { width: 1260, height: 780 }, [BADGE, STRIPES]);
  // The batch left its last file selected.
  const originalSrc = await page.getAttribute(".preview-side >> nth=0 >> img", "src");
  const resultSrc = await page.getAttribute(".preview-side >> nth=1 >> img", "src");
  // Rasters the program drew; the compare view draws the original again at screen size.
  assert.match(resultSrc, /^data:image\/(png|jpeg);base64,/);
  assert.match(originalSrc, /^data:image\/(png|jpeg);base64,/);

  const cases = [
    { how: "click on the result", opener: RESULT_OPENER, open: () => page.click(RESULT_OPENER), close: () => page.keyboard.press("Escape") },
    {
      how: "Enter on the original",
      opener: ORIGINAL_OPENER,
      open: async () => {
        await page.focus(ORIGINAL_OPENER);
        await page.keyboard.press("Enter");
      },
      close: () => page.click('button[aria-label="Close compare view"]'),
    },
    {
      how: "Space on the result",
      opener: RESULT_OPENER,
      open: async () => {
        await page.focus(RESULT_OPENER);
        await page.keyboard.press(" ");
      },
      close: () => page.keyboard.press("Escape"),
    },
  ];
  for (const { how, opener, open, close } of cases) {
    await open();
    await page.waitForSelector(DIALOG);
    const shown = await viewState(page);
    assert.equal(await page.getAttribute(DIALOG, "aria-modal"), "true", how);
    assert.equal(shown.title, "stripes.bmp", how);
    assert.equal(shown.focusInside, true, `${how}: focus moved into the view`);
    assert.equal(await page.evaluate(() => document.querySelector(".app-frame").inert), true, `${how}: the page behind is inert`);
    // Both pictures, drawn by the program, fill one and the same box.
    const [original, result] = shown.viewports[0].images;
    assert.equal(original.alt, "Original stripes.bmp", how);
    assert.match(original.src, /^data:image\/(png|jpeg);base64,/, how);
    assert.deepEqual([result.alt, result.src], ["Converted result for stripes.bmp", resultSrc], how);
    assert.deepEqual(result.box, original.box, how);

    // Tab and Shift+Tab go round the view's own controls and never reach the page behind.
    for (const key of ["Tab", "Shift+Tab"]) {
      for (let i = 0; i < 14; i += 1) {
        await page.keyboard.press(key);
        assert.equal(await page.evaluate(() => document.querySelector('[role="dialog"]').contains(document.activeElement)), true, `${how}: ${key} ${i}`);
      }
    }

    await close();
    await page.waitForSelector(DIALOG, { state: "detached" });
    // The focus goes back once the page behind is live again, a render after the view has gone:
    // on a busy machine that is later than the detach, so the test waits for it, never for time.
    const target = await page.locator(opener).elementHandle();
    const returned = await page
      .waitForFunction((element) => element === document.activeElement, target, { timeout: 10_000 })
      .then(() => true, () => false);
    assert.equal(await page.evaluate(() => document.querySelector(".app-frame").inert), false, how);
    assert.equal(returned, true, `${how}: focus went back to the preview that opened the view`);
  }
  assert.deepEqual(ui.problems, []);
  await page.close();
});

test("the divider, zoom by wheel, pinch and buttons, and panning keep both sides in step without scrolling the page", async () => {
  const { ui, page } = await convertedPage("zoom", { width: 1260, height: 780 }, [POSTER]);
  // The page behind is scrolled (clicking the preview brings it into view): the view must leave
  // that scroll position alone.
  await openCompare(page, RESULT_OPENER);
  let shown = await viewState(page);
  const scrolled = shown.scrollY;
  assert.ok(scrolled > 0, "the page behind is scrolled at this size");
  const stage = shown.viewports[0].box;
  const room = shown.viewports[0].inner;
  // Fit: the picture shown whole, as large as the view allows.
  const fit = Math.min(room.width / 640, room.height / 480, 8);
  near(shown.viewports[0].images[0].box.width, 640 * fit, 2, "picture width at fit");
  assert.equal(shown.zoom, `${Math.round(fit * 100)} %`);
  await ui.shot("compare-overlay");

  // The divider starts in the middle; dragging its grip moves it, and the result shows only to
  // its right.
  const divider = page.locator(".compare-divider");
  const grip = await page.locator(".compare-grip").boundingBox();
  near(grip.x + grip.width / 2, stage.x + stage.width / 2, 2, "divider at the middle");
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(stage.x + stage.width * 0.25, grip.y + grip.height / 2, { steps: 5 });
  await page.mouse.up();
  near(Number(await divider.getAttribute("aria-valuenow")), 25, 1, "divider value after the drag");
  const clip = await page.locator(".compare-result").evaluate((el) => getComputedStyle(el).clipPath);
  const inset = Number(/inset\(0px 0px 0px ([\d.]+)%\)/.exec(clip)?.[1]);
  near(inset, 25, 1, `result clipped left of the divider (${clip})`);
  assert.deepEqual((await viewState(page)).viewports[0].images[0].box, shown.viewports[0].images[0].box, "the drag on the divider did not pan");
  // On the keyboard the divider keeps its arrows; the file stays the same.
  await divider.focus();
  const before = Number(await divider.getAttribute("aria-valuenow"));
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  assert.equal(Number(await divider.getAttribute("aria-valuenow")), before + 10);
  await page.keyboard.press("End");
  assert.equal(await divider.getAttribute("aria-valuenow"), "100");
  await page.keyboard.press("Home");
  assert.equal(await divider.getAttribute("aria-valuenow"), "0");
  assert.equal((await viewState(page)).title, "poster.png");

  // The wheel zooms about the pointer: the picture point under it stays under it.
  const cursor = { x: stage.x + stage.width * 0.55, y: stage.y + stage.height * 0.4 };
  const fractionUnder = (image) => ({
    x: (cursor.x - image.box.x) / image.box.width,
    y: (cursor.y - image.box.y) / image.box.height,
  });
  const pointBefore = fractionUnder((await viewState(page)).viewports[0].images[0]);
  await page.mouse.move(cursor.x, cursor.y);
  await page.mouse.wheel(0, -400);
  await page.waitForFunction((z) => document.querySelector(".compare-zoom").textContent !== z, shown.zoom);
  shown = await viewState(page);
  const zoomedByWheel = Number.parseInt(shown.zoom, 10);
  assert.ok(zoomedByWheel > fit * 100, `the wheel zoomed in: ${shown.zoom}`);
  const zoomedBox = shown.viewports[0].images[0].box;
  near(zoomedBox.x + pointBefore.x * zoomedBox.width, cursor.x, 1.5, "the point under the pointer, across");
  near(zoomedBox.y + pointBefore.y * zoomedBox.height, cursor.y, 1.5, "the point under the pointer, down");
  // Both pictures moved together.
  assert.deepEqual(shown.viewports[0].images[1].box, shown.viewports[0].images[0].box);
  assert.equal(shown.scrollY, scrolled, "the wheel did not scroll the page");

  // A touchpad pinch comes as a wheel event with the control key: it zooms the picture, not
  // the page.
  await page.keyboard.down("Control");
  await page.mouse.wheel(0, -25);
  await page.keyboard.up("Control");
  await page.waitForFunction((z) => document.querySelector(".compare-zoom").textContent !== z, shown.zoom);
  shown = await viewState(page);
  assert.ok(Number.parseInt(shown.zoom, 10) > zoomedByWheel, `the pinch zoomed in: ${shown.zoom}`);
  assert.equal(await page.evaluate(() => window.visualViewport.scale), 1, "the page itself was not zoomed");
  assert.equal(shown.scrollY, scrolled);

  // The buttons: 100 % shows one picture pixel per CSS pixel; zoom in stops at 800 %.
  await page.click(`${DIALOG} button >> text="100 %"`);
  shown = await viewState(page);
  assert.equal(shown.zoom, "100 %");
  assert.equal(shown.viewports[0].images[0].box.width, 640);
  const zoomIn = page.locator('button[aria-label="Zoom in"]');
  while (await zoomIn.isEnabled()) await zoomIn.click();
  shown = await viewState(page);
  assert.equal(shown.zoom, "800 %");
  assert.deepEqual([shown.viewports[0].images[0].box.width, shown.viewports[0].images[0].box.height], [5120, 3840]);
  // The part of the result in view is drawn again at the pixels it is shown with rather than its
  // preview blown up. It comes once the zoom has settled; one drawn at a zoom passed on the way
  // stays in place until then, so the wait is for a drawing that fits; none fails the test.
  await page.waitForFunction(() => {
    const drawn = document.querySelector(".compare-result img.compare-detail");
    if (drawn === null || !drawn.complete || drawn.naturalWidth === 0) return false;
    return Math.abs(drawn.naturalWidth - drawn.offsetWidth) <= 1 && Math.abs(drawn.naturalHeight - drawn.offsetHeight) <= 1;
  });

  // Dragging pans, as far as the picture still covers the view.
  const pan = async (viewportIndex, dx, dy) => {
    const vp = (await viewState(page)).viewports[viewportIndex].box;
    const start = { x: vp.x + vp.width / 2 + 7, y: vp.y + vp.height / 2 + 5 };
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + dx, start.y + dy, { steps: 4 });
    await page.mouse.up();
  };
  const clampAxis = (offset, drawn, room) => (drawn <= room ? (room - drawn) / 2 : Math.min(0, Math.max(room - drawn, offset)));
  const beforePan = placeIn(shown.viewports[0], shown.viewports[0].images[0]);
  await pan(0, 30, 100);
  shown = await viewState(page);
  const vpBox = shown.viewports[0].box;
  const inner = [shown.viewports[0].inner.width, shown.viewports[0].inner.height];
  const afterPan = placeIn(shown.viewports[0], shown.viewports[0].images[0]);
  const border = (vpBox.width - inner[0]) / 2;
  near(afterPan.x - border, clampAxis(beforePan.x - border + 30, 5120, inner[0]), 1, "pan across");
  near(afterPan.y - border, clampAxis(beforePan.y - border + 100, 3840, inner[1]), 1, "pan down");
  assert.notDeepEqual(afterPan, beforePan, "the drag moved the picture");
  for (let i = 0; i < 3; i += 1) await pan(0, -2000, -2000);
  shown = await viewState(page);
  const cornered = placeIn(shown.viewports[0], shown.viewports[0].images[0]);
  near(cornered.x - border + 5120, inner[0], 1, "long drags stop where the right edge meets the view");
  near(cornered.y - border + 3840, inner[1], 1, "and the bottom edge");

  // Side by side: two views, each with one picture, in step through zoom and pan in either.
  await page.click(`${DIALOG} button >> text="Side by side"`);
  const inStep = async (what) => {
    const s = await viewState(page);
    assert.equal(s.viewports.length, 2, what);
    const [left, right] = s.viewports;
    assert.equal(left.images[0].alt, "Original poster.png");
    assert.equal(right.images[0].alt, "Converted result for poster.png");
    assert.deepEqual(placeIn(right, right.images[0]), placeIn(left, left.images[0]), what);
    return s;
  };
  shown = await inStep("after switching");
  await pan(1, 40, 30);
  const panned = await inStep("after a pan in the right view");
  assert.notDeepEqual(placeIn(panned.viewports[0], panned.viewports[0].images[0]), placeIn(shown.viewports[0], shown.viewports[0].images[0]));
  await page.mouse.move(panned.viewports[0].box.x + 100, panned.viewports[0].box.y + 100);
  await page.mouse.wheel(0, 150);
  await page.waitForFunction((z) => document.querySelector(".compare-zoom").textContent !== z, panned.zoom);
  const zoomedOut = await inStep("after a wheel in the left view");
  assert.ok(Number.parseInt(zoomedOut.zoom, 10) < 800);
  await page.mouse.move(zoomedOut.viewports[1].box.x + 60, zoomedOut.viewports[1].box.y + 60);
  await page.keyboard.down("Control");
  await page.mouse.wheel(0, -30);
  await page.keyboard.up("Control");
  await page.waitForFunction((z) => document.querySelector(".compare-zoom").textContent !== z, zoomedOut.zoom);
  await inStep("after a pinch in the right view");
  await page.click(`${DIALOG} button >> text="Fit"`);
  shown = await inStep("after fit");
  await ui.shot("compare-side-by-side");
  const half = shown.viewports[0].inner;
  assert.equal(shown.zoom, `${Math.round(Math.min(half.width / 640, half.height / 480, 8) * 100)} %`);
  assert.equal(shown.scrollY, scrolled, "nothing in the view scrolled the page");

  await closeCompareByEscape(page);
  assert.equal(await page.evaluate(() => window.scrollY), scrolled);
  assert.deepEqual(ui.problems, []);
  await page.close();
});

// Every control of the open view is inside the window, visible, and clear of the others.
async function assertControlsFit(page, what) {
  const found = await page.evaluate(() => {
    const boxes = [...document.querySelectorAll('[role="dialog"] button, [role="dialog"] [role="slider"]')].map((el) => {
      const r = el.getBoundingClientRect();
      return { name: el.getAttribute("aria-label") ?? el.textContent.trim(), x: r.x, y: r.y, right: r.right, bottom: r.bottom };
    });
    const dialog = document.querySelector('[role="dialog"]');
    return { boxes, width: innerWidth, height: innerHeight, overflow: dialog.scrollWidth - dialog.clientWidth };
  });
  const wrong = [];
  for (const b of found.boxes) {
    if (b.right - b.x < 20 || b.bottom - b.y < 20) wrong.push(`${b.name} is too small`);
    if (b.x < 0 || b.y < 0 || b.right > found.width || b.bottom > found.height) wrong.push(`${b.name} is outside the window`);
  }
  const buttons = found.boxes.filter((b) => !b.name.startsWith("Divider"));
  for (const [i, a] of buttons.entries()) {
    for (const b of buttons.slice(i + 1)) {
      if (a.x < b.right - 1 && b.x < a.right - 1 && a.y < b.bottom - 1 && b.y < a.bottom - 1) wrong.push(`${a.name} overlaps ${b.name}`);
    }
  }
  if (found.overflow > 0) wrong.push(`the view is ${found.overflow} px wider than the window`);
  assert.deepEqual(wrong, [], what);
}

test("900 px wide: ← and → step through the converted files only, and the view and the list show each file's outcome", async () => {
  const { ui, page, src, out } = await convertedPage("steps", { width: 900, height: 760 }, [BADGE, STRIPES, BROKEN], { later: [LATE] });
  // What each converted file came to, from the files themselves.
  const expected = {};
  for (const [name, input, output] of [
    ["badge.png", "badge.png", "badge-pictaro.svg"],
    ["stripes.bmp", "stripes.bmp", "stripes-pictaro.svg"],
  ]) {
    const paths = (readFileSync(join(out, output), "utf8").match(/<path/g) ?? []).length;
    expected[name] = outcomePattern(join(src, input), join(out, output), paths === 1 ? "1 path" : `${paths} paths`);
  }
  const outcomes = await page.locator(".file-item .file-outcome").allInnerTexts();
  assert.equal(outcomes.length, 2, "only converted files show an outcome");
  assert.match(outcomes[0], expected["badge.png"]);
  assert.match(outcomes[1], expected["stripes.bmp"]);

  // Opened from the file that was added after the batch: its original alone.
  await page.click(".file-item >> nth=3 >> .file-select");
  assert.equal(await page.locator(RESULT_OPENER).count(), 0, "an unconverted file has no result to open");
  await openCompare(page, ORIGINAL_OPENER);
  let shown = await viewState(page);
  assert.deepEqual([shown.title, shown.position, shown.outcome], ["late.png", "2 converted", "90 × 60"]);
  assert.equal(await page.locator(".compare-divider").count(), 0);
  assert.deepEqual(await page.locator(".compare-tag").allInnerTexts(), ["ORIGINAL", "NOT CONVERTED YET"]);
  await assertControlsFit(page, "900 px, an unconverted file");

  const steps = [
    // [key, title, position, previous enabled, next enabled]
    ["ArrowRight", "late.png", "2 converted", true, false],
    ["ArrowLeft", "stripes.bmp", "2 of 2", true, false], // the unreadable file is passed over
    ["ArrowLeft", "badge.png", "1 of 2", false, true],
    ["ArrowLeft", "badge.png", "1 of 2", false, true],
    ["ArrowRight", "stripes.bmp", "2 of 2", true, false],
    ["ArrowRight", "stripes.bmp", "2 of 2", true, false],
  ];
  for (const [key, title, position, previous, next] of steps) {
    await page.keyboard.press(key);
    shown = await viewState(page);
    assert.deepEqual(
      [shown.title, shown.position, await page.isEnabled('button[aria-label="Previous converted file"]'), await page.isEnabled('button[aria-label="Next converted file"]')],
      [title, position, previous, next],
      `${key} to ${title}`,
    );
    if (title !== "late.png") {
      const [size, outcome] = [shown.outcome.slice(0, shown.outcome.indexOf(" · ")), shown.outcome.slice(shown.outcome.indexOf(" · ") + 3)];
      assert.equal(size, title === "badge.png" ? "160 × 120" : "120 × 90");
      assert.match(outcome, expected[title]);
      assert.equal(shown.viewports[0].images.length, 2);
    }
  }
  await page.click('button[aria-label="Previous converted file"]');
  assert.equal((await viewState(page)).title, "badge.png");
  await assertControlsFit(page, "900 px, a converted file");
  await ui.shot("narrow-compare");

  // Closing leaves the last file looked at selected, its result beside its original.
  await closeCompareByEscape(page);
  assert.equal(await page.innerText(".file-item.selected .file-name"), "badge.png");
  assert.equal(await page.locator(ORIGINAL_OPENER).evaluate((el) => el === document.activeElement), true);

  // The queue lists the same outcomes.
  await page.click(".nav-item >> nth=1");
  assert.deepEqual(await page.locator(".queue-row .queue-outcome").allInnerTexts(), outcomes);
  assert.deepEqual(ui.problems, []);
  await page.close();
});

test("a trace stays a drawing at 800 %: its outline moves with the screen rows, the enlarged original's in pixel steps", async () => {
  const { ui, page } = await convertedPage("vector", { width: 1260, height: 780 }, [BADGE]);
  await openCompare(page, RESULT_OPENER);
  await assertControlsFit(page, "1260 px");
  const zoomIn = page.locator('button[aria-label="Zoom in"]');
  while (await zoomIn.isEnabled()) await zoomIn.click();
  // A point on the disc's edge up and to the right of its centre, where the outline runs at 45°.
  const edge = { x: 80 + 40 * Math.SQRT1_2, y: 60 - 40 * Math.SQRT1_2 };
  const onScreen = async () => {
    const [vp] = (await viewState(page)).viewports;
    const img = vp.images[0].box;
    return { x: Math.round(img.x + edge.x * 8), y: Math.round(img.y + edge.y * 8), vp: vp.box };
  };
  let point = await onScreen();
  // Bring it towards the middle of the view when it is near a side.
  await page.mouse.move(point.vp.x + point.vp.width / 2, point.vp.y + point.vp.height / 2);
  await page.mouse.down();
  await page.mouse.move(point.vp.x + point.vp.width - (point.x - point.vp.x), point.vp.y + point.vp.height - (point.y - point.vp.y), { steps: 4 });
  await page.mouse.up();
  point = await onScreen();
  const half = 24;
  assert.ok(point.x - half > point.vp.x && point.x + half < point.vp.x + point.vp.width, "the edge is in view across");
  assert.ok(point.y - half > point.vp.y && point.y + half < point.vp.y + point.vp.height, "the edge is in view down");

  // Per screen row, where the red disc gives way to the light ground. A picture of pixels
  // enlarged eight times moves that place in steps of about eight rows (softened a little by the
  // preview's own enlargement); a drawing moves it with almost every row.
  const edgeColumns = async () => {
    const shot = readPng(await page.screenshot({ clip: { x: point.x - half, y: point.y - half, width: 2 * half, height: 2 * half } }));
    const columns = new Set();
    for (let y = 0; y < shot.height; y += 1) {
      for (let x = 0; x < shot.width; x += 1) {
        if (shot.pixels[(y * shot.width + x) * shot.channels + 1] > 155) {
          columns.add(x);
          break;
        }
      }
    }
    return columns.size;
  };
  const divider = page.locator(".compare-divider");
  await divider.focus();
  await page.keyboard.press("Home"); // the result over the whole view
  const traced = await edgeColumns();
  await page.keyboard.press("End"); // the original over the whole view
  const original = await edgeColumns();
  await ui.shot("compare-800");
  assert.ok(traced >= 2 * half * 0.75, `the trace's edge moves with almost every row (${traced} places in ${2 * half} rows)`);
  assert.ok(original <= half, `the original's edge moves in steps (${original} places in ${2 * half} rows)`);
  assert.deepEqual(ui.problems, []);
  await page.close();
});

// Presses Tab until the focus comes round again and returns, for every stop, what it was and
// how its focus ring looked.
async function tabRound(page, limit) {
  const stops = [];
  for (let i = 0; i < limit; i += 1) {
    await page.keyboard.press("Tab");
    const stop = await page.evaluate(() => {
      const el = document.activeElement;
      if (el === null || el === document.body) return null;
      if (!el.dataset.tabStop) el.dataset.tabStop = String(document.querySelectorAll("[data-tab-stop]").length + 1);
      const style = getComputedStyle(el);
      return {
        id: el.dataset.tabStop,
        name: el.getAttribute("aria-label") ?? el.id ?? "",
        text: (el.textContent ?? "").trim().slice(0, 40),
        ring: `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`,
        visible: el.getClientRects().length > 0,
      };
    });
    if (stop === null) continue;
    if (stops.some((s) => s.id === stop.id)) break;
    stops.push(stop);
  }
  return stops;
}

// Every enabled, visible control on the page, marked the same way as the stops above.
async function enabledControls(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("button, select, input, [tabindex='0']")]
      // A row's remove button is left out of the Tab order on purpose: Delete on the row does it.
      .filter((el) => !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0 && !el.closest("[inert]"))
      .map((el) => `${el.tagName.toLowerCase()} ${el.getAttribute("aria-label") ?? el.id ?? ""} ${(el.textContent ?? "").trim().slice(0, 40)} ${el.dataset.tabStop ? "reached" : "missed"}`),
  );
}

test("accessibility: axe finds nothing serious, and every control is reached by Tab with a visible focus ring", async () => {
  const src = session.folder("a11y-src");
  const out = session.folder("a11y-out");
  const badgePath = join(src, "badge.png");
  const brokenPath = join(src, "broken.png");
  writePng(badgePath, 160, 120, badge);
  writeFileSync(brokenPath, "not a picture");
  const ui = await openPage(session, { width: 1260, height: 780 });
  const { page } = ui;

  const findings = [];
  const check = async (state) => {
    for (const line of await seriousAccessibilityFindings(page)) findings.push(`${state}: ${line}`);
  };
  const RING = "solid 2px rgb(90, 170, 255)";
  const keyboard = async (state) => {
    await page.evaluate(() => {
      for (const el of document.querySelectorAll("[data-tab-stop]")) delete el.dataset.tabStop;
      document.activeElement?.blur?.();
    });
    const stops = await tabRound(page, 80);
    for (const stop of stops) {
      if (stop.ring !== RING) findings.push(`${state}: focus ring of ${stop.name || stop.text} is ${stop.ring}`);
      if (!stop.visible) findings.push(`${state}: Tab stops on the hidden ${stop.name || stop.text}`);
    }
    for (const control of await enabledControls(page)) {
      if (control.endsWith("missed")) findings.push(`${state}: Tab never reaches ${control}`);
    }
  };

  await check("empty converter");
  await keyboard("empty converter");
  await ui.drag("drop", [badgePath, brokenPath]);
  await waitForInspections(page, 2);
  await ui.chooseOutputFolder(out);
  await ui.convertAll();
  await check("converted, with a notice");
  await keyboard("converted, with a notice");
  await page.click(".format-button >> text=JPG");
  await check("JPEG settings");
  await openCompare(page, RESULT_OPENER);
  await check("compare view, divider");
  await keyboard("compare view, divider");
  await page.click(`${DIALOG} button >> text="Side by side"`);
  await check("compare view, side by side");
  await closeCompareByEscape(page);
  await page.click(".nav-item >> nth=1");
  await check("queue");
  await keyboard("queue");
  await page.setViewportSize({ width: 900, height: 760 });
  await check("queue, 900 px");
  await page.click(".nav-item >> nth=0");
  await check("converter, 900 px");
  await keyboard("converter, 900 px");
  assert.deepEqual(findings, []);
  assert.deepEqual(ui.problems, []);
  await page.close();
});
