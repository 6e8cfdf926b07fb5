import { describe, expect, it } from "vitest";
import {
  MAX_ZOOM,
  clampCamera,
  clampShare,
  fitCamera,
  fitScale,
  minScale,
  panBy,
  stepScale,
  wheelFactor,
  zoomAt,
  zoomText,
  type Camera,
  type Size,
} from "../src/state/zoom";

const view: Size = { width: 1000, height: 600 };

describe("fit", () => {
  const cases: [string, Size, number, Camera][] = [
    ["a wide picture fills the width", { width: 2000, height: 600 }, 0.5, { scale: 0.5, x: 0, y: 150 }],
    ["a tall picture fills the height", { width: 300, height: 1200 }, 0.5, { scale: 0.5, x: 425, y: 0 }],
    ["a small picture is enlarged", { width: 200, height: 150 }, 4, { scale: 4, x: 100, y: 0 }],
    [
      "a tiny picture stops at the zoom limit",
      { width: 16, height: 16 },
      MAX_ZOOM,
      { scale: MAX_ZOOM, x: 436, y: 236 },
    ],
  ];
  it.each(cases)("%s", (_label, picture, scale, camera) => {
    expect(fitScale(picture, view)).toBe(scale);
    expect(fitCamera(picture, view)).toEqual(camera);
  });

  it("falls back to 1 while the viewport has no size yet", () => {
    expect(fitScale({ width: 200, height: 100 }, { width: 0, height: 0 })).toBe(1);
  });
});

describe("clampCamera", () => {
  const picture: Size = { width: 500, height: 400 };
  const cases: [string, Camera, Camera][] = [
    [
      "a picture larger than the view stays put inside the limits",
      { scale: 4, x: -300, y: -200 },
      { scale: 4, x: -300, y: -200 },
    ],
    ["it cannot leave a gap at the left or top", { scale: 4, x: 50, y: 20 }, { scale: 4, x: 0, y: 0 }],
    ["nor at the right or bottom", { scale: 4, x: -5000, y: -5000 }, { scale: 4, x: -1000, y: -1000 }],
    ["a picture narrower than the view is centred", { scale: 1, x: -40, y: 300 }, { scale: 1, x: 250, y: 100 }],
    ["scales above the limit are cut", { scale: 20, x: -100, y: -100 }, { scale: MAX_ZOOM, x: -100, y: -100 }],
    ["scales below the fit are raised to it", { scale: 0.1, x: 0, y: 0 }, { scale: 1, x: 250, y: 100 }],
  ];
  it.each(cases)("%s", (_label, camera, expected) => {
    expect(clampCamera(camera, picture, view)).toEqual(expected);
  });

  it("lets a big picture go below 100 % only down to its fit", () => {
    expect(minScale({ width: 4000, height: 3000 }, view)).toBe(0.2);
    expect(minScale({ width: 100, height: 100 }, view)).toBe(1);
  });
});

describe("zoomAt", () => {
  const picture: Size = { width: 2000, height: 1200 };
  // The picture point under the anchor before and after must be the same.
  const pointUnder = (c: Camera, x: number, y: number) => ({ x: (x - c.x) / c.scale, y: (y - c.y) / c.scale });
  const cases: [string, Camera, number, [number, number]][] = [
    ["zooming in at the centre", { scale: 1, x: -500, y: -300 }, 2, [500, 300]],
    ["zooming in near a corner", { scale: 1, x: -500, y: -300 }, 4, [120, 80]],
    [
      "zooming out keeps the point while the picture still covers the view",
      { scale: 4, x: -3000, y: -1800 },
      2,
      [700, 400],
    ],
  ];
  it.each(cases)("%s", (_label, camera, scale, [ax, ay]) => {
    const next = zoomAt(camera, scale, { x: ax, y: ay }, picture, view);
    expect(next.scale).toBe(scale);
    const before = pointUnder(camera, ax, ay);
    const after = pointUnder(next, ax, ay);
    expect(after.x).toBeCloseTo(before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
  });

  it("stops at the limits and then keeps the picture in view", () => {
    const out = zoomAt({ scale: 1, x: -500, y: -300 }, 0.01, { x: 0, y: 0 }, picture, view);
    expect(out).toEqual(fitCamera(picture, view));
    expect(zoomAt({ scale: 6, x: 0, y: 0 }, 100, { x: 0, y: 0 }, picture, view).scale).toBe(MAX_ZOOM);
  });
});

describe("panBy", () => {
  const picture: Size = { width: 2000, height: 1200 };
  it("moves by the drag and stops at the edges", () => {
    const camera: Camera = { scale: 1, x: -500, y: -300 };
    expect(panBy(camera, -100, 50, picture, view)).toEqual({ scale: 1, x: -600, y: -250 });
    expect(panBy(camera, 900, -900, picture, view)).toEqual({ scale: 1, x: 0, y: -600 });
  });
});

describe("zoom steps", () => {
  const cases: [number, 1 | -1, number][] = [
    [1, 1, 1.5],
    [1, -1, 0.75],
    [0.2, 1, 0.25],
    [0.2, -1, 0.1],
    [2.7, 1, 3],
    [2.7, -1, 2],
    [1.0004, 1, 1.5], // a hair off a stop counts as on it
    [0.9996, -1, 0.75],
    [8, 1, 8],
  ];
  it.each(cases)("from %f in direction %i", (scale, direction, expected) => {
    expect(stepScale(scale, direction)).toBe(expected);
  });
});

describe("wheel", () => {
  const cases: [string, number, number, boolean, (f: number) => boolean][] = [
    ["a notch up zooms in", -100, 0, false, (f) => f > 1.1 && f < 1.5],
    ["a notch down zooms out", 100, 0, false, (f) => f < 0.9 && f > 0.6],
    ["lines count as pixels", -3, 1, false, (f) => Math.abs(f - Math.exp(0.096)) < 1e-12],
    ["a small pinch moves more than the same wheel delta", -10, 0, true, (f) => f > Math.exp(0.02) && f < 1.2],
    ["no delta, no zoom", 0, 0, false, (f) => f === 1],
  ];
  it.each(cases)("%s", (_label, delta, mode, pinch, ok) => {
    expect(ok(wheelFactor(delta, mode, pinch))).toBe(true);
  });

  it("in and out by the same delta cancel", () => {
    expect(wheelFactor(-120, 0, false) * wheelFactor(120, 0, false)).toBeCloseTo(1, 12);
  });
});

describe("small texts and limits", () => {
  it("reads the zoom in whole percent", () => {
    expect([1, 0.333, 8, 2.506].map(zoomText)).toEqual(["100 %", "33 %", "800 %", "251 %"]);
  });
  it("keeps the divider inside the view", () => {
    expect([-0.2, 0, 0.3, 1, 1.7, Number.NaN].map(clampShare)).toEqual([0, 0, 0.3, 1, 1, 0.5]);
  });
});
