import { describe, expect, it } from "vitest";
import { detailRequest, screenSide } from "../src/state/detail";

const picture = { width: 5000, height: 4000 };
const view = { width: 1000, height: 800 };

describe("deep zoom", () => {
  it("keeps the base preview while it is sharp enough", () => {
    // Fit: 5000 px drawn in 1000 px, well within a 2048 px base.
    expect(
      detailRequest(picture, picture, { width: 2048, height: 1638 }, { scale: 0.2, x: 0, y: 0 }, view, 1),
    ).toBeNull();
    // 2000 px drawn from a 2048 px base: still the base.
    expect(
      detailRequest(picture, picture, { width: 2048, height: 1638 }, { scale: 0.4, x: 0, y: 0 }, view, 1),
    ).toBeNull();
  });

  it("at 800 % asks for exactly the part in view, at the pixels it is shown with", () => {
    const camera = { scale: 8, x: -8 * 1200.5, y: -8 * 300 };
    const request = detailRequest(picture, picture, { width: 2048, height: 1638 }, camera, view, 1);
    expect(request).not.toBeNull();
    // 1000 / 8 = 125 source pixels across, 100 down, snapped outwards to whole pixels.
    expect(request!.source).toEqual({ x: 1200, y: 300, width: 126, height: 100 });
    expect(request!.region).toEqual(request!.source);
    expect(request!.maxSide).toBe(126 * 8);
  });

  it("maps the region into a result of another size, and counts device pixels", () => {
    const own = { width: 2500, height: 2000 }; // the result was made at half size
    const request = detailRequest(picture, own, { width: 2048, height: 1638 }, { scale: 2, x: -2000, y: 0 }, view, 2);
    expect(request!.source).toEqual({ x: 1000, y: 0, width: 500, height: 400 });
    expect(request!.region).toEqual({ x: 500, y: 0, width: 250, height: 200 });
    expect(request!.maxSide).toBe(2000);
  });

  it("never asks beyond what the program draws, nor for nothing", () => {
    const huge = { width: 100_000, height: 100 };
    const request = detailRequest(
      huge,
      huge,
      { width: 2048, height: 2 },
      { scale: 8, x: 0, y: 0 },
      { width: 4000, height: 4000 },
      2,
    );
    expect(request!.maxSide).toBe(4096);
    expect(detailRequest(picture, picture, { width: 0, height: 0 }, { scale: 8, x: 0, y: 0 }, view, 1)).toBeNull();
    expect(
      detailRequest(picture, picture, { width: 100, height: 80 }, { scale: 8, x: 0, y: 0 }, { width: 0, height: 0 }, 1),
    ).toBeNull();
  });

  it("draws an original again only while its base lacks some of its pixels", () => {
    const small = { width: 120, height: 90 };
    const atFit = { scale: 7, x: 0, y: 0 };
    const cases = [
      // [what, base, enlarge, asks]
      ["a small original whose base is the whole picture", small, false, false],
      ["a small original from a base at half size", { width: 60, height: 45 }, false, true],
      ["a small result, drawn larger than its pixels", small, true, true],
    ] as const;
    for (const [what, base, enlarge, asks] of cases) {
      expect(detailRequest(small, small, base, atFit, view, 1, enlarge) !== null, what).toBe(asks);
    }
  });

  it("draws the source at screen size within the program's limits", () => {
    expect(screenSide({ width: 1200, height: 700 }, 1)).toBe(1200);
    expect(screenSide({ width: 1200, height: 700 }, 2)).toBe(2400);
    expect(screenSide({ width: 3000, height: 700 }, 2)).toBe(4096);
    expect(screenSide({ width: 10, height: 10 }, 1)).toBe(256);
  });
});
