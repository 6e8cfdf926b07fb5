import { describe, expect, it } from "vitest";
import type { ConvertOptions } from "../src/shell/records";
import type { FileEntry } from "../src/state/model";
import { durationText, fitWithin, limitedSize, outcomeText, percentChange, sizeChangeText } from "../src/state/outcome";
import { info, result } from "./fake-shell";

describe("fitWithin", () => {
  // Halves round away from zero, and a side never rounds to nothing.
  const cases: [number, number, number, number, [number, number]][] = [
    [800, 600, 512, 512, [512, 384]],
    [600, 800, 512, 512, [384, 512]],
    [1000, 3, 512, 512, [512, 2]], // 1.536 rounds up
    [1000, 1, 100, 100, [100, 1]], // 0.1 is raised to 1
    [3, 2, 5, 5, [5, 3]], // 3.333; ratio above 1 enlarges
    [4, 3, 2, 2, [2, 2]], // 1.5 rounds away from zero
    [10, 5, 3, 3, [3, 2]], // 1.5 again
  ];
  it.each(cases)("%i x %i into %i x %i", (w, h, bw, bh, [ew, eh]) => {
    expect(fitWithin(w, h, bw, bh)).toEqual({ width: ew, height: eh });
  });
});

describe("limitedSize", () => {
  const cases: [string, number, number, number, [number, number] | null][] = [
    ["no limit", 5000, 4000, 0, null],
    ["both sides within", 512, 300, 512, null],
    ["exactly at the limit", 1024, 1024, 1024, null],
    ["wide picture", 800, 600, 512, [512, 384]],
    ["tall picture", 1200, 4000, 1024, [307, 1024]],
    ["one side over by a pixel", 513, 100, 512, [512, 100]],
  ];
  it.each(cases)("%s", (_label, w, h, max, expected) => {
    expect(limitedSize(w, h, max)).toEqual(expected === null ? null : { width: expected[0], height: expected[1] });
  });
});

describe("size change", () => {
  const cases: [number, number, string | null, string][] = [
    [1258291, 348160, "−72 %", "1.20 MB → 340.0 KB, −72 %"],
    [1000, 4100, "+310 %", "1000 B → 4.0 KB, +310 %"],
    [2048, 2048, "0 %", "2.0 KB → 2.0 KB, 0 %"],
    [100000, 99800, "0 %", "97.7 KB → 97.5 KB, 0 %"],
    [1000, 2, "−99 %", "1000 B → 2 B, −99 %"], // not yet all gone
    [1000, 0, "−100 %", "1000 B → 0 B, −100 %"],
    [0, 500, null, "0 B → 500 B"], // no base to compare with
    [200, 301, "+51 %", "200 B → 301 B, +51 %"],
  ];
  it.each(cases)("%i B to %i B", (before, after, change, text) => {
    expect(percentChange(before, after)).toBe(change);
    expect(sizeChangeText(before, after)).toBe(text);
  });
});

describe("durationText", () => {
  const cases: [number, string][] = [
    [0, "0 ms"],
    [45.4, "45 ms"],
    [999.4, "999 ms"],
    [999.6, "1.0 s"],
    [3449, "3.4 s"],
    [59949, "59.9 s"],
    [59960, "1 min 00 s"],
    [125400, "2 min 05 s"],
    [-1, "—"],
  ];
  it.each(cases)("%f ms", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });
});

describe("outcome line", () => {
  const options = (format: ConvertOptions["format"], maxDimension: number): ConvertOptions => ({
    format,
    preset: "poster",
    colorMode: "color",
    speckle: 4,
    colorPrecision: 6,
    maxDimension,
    jpegQuality: 90,
    traceResolution: "auto",
    svgStyle: "compact",
    colors: 0,
    metadata: "strip",
  });
  const base: FileEntry = {
    id: "/p/a.png:000000",
    path: "/p/a.png",
    name: "a.png",
    status: "done",
    info: info(800, 600, 1258291),
  };
  const raster = { ...result("/o/a-pictaro.png", null), outputBytes: 348160 };
  const cases: [string, FileEntry, string | null][] = [
    ["not converted", { ...base, status: "ready" }, null],
    [
      "a trace at full size",
      {
        ...base,
        result: { ...result("/o/a-pictaro.svg", 128), outputBytes: 348160 },
        outcome: { options: options("svg", 0), durationMs: 1432 },
      },
      "1.20 MB → 340.0 KB, −72 % · 128 paths · 1.4 s",
    ],
    [
      "a single path",
      {
        ...base,
        result: { ...result("/o/a-pictaro.svg", 1), outputBytes: 348160 },
        outcome: { options: options("svg", 4096), durationMs: 80 },
      },
      "1.20 MB → 340.0 KB, −72 % · 1 path · 80 ms",
    ],
    [
      "a shrunk raster",
      { ...base, result: raster, outcome: { options: options("png", 512), durationMs: 240 } },
      "1.20 MB → 340.0 KB, −72 % · resized to 512 × 384 · 240 ms",
    ],
    [
      "a shrunk trace",
      { ...base, result: { ...raster, vectorPaths: 9 }, outcome: { options: options("svg", 512), durationMs: 61000 } },
      "1.20 MB → 340.0 KB, −72 % · 9 paths · resized to 512 × 384 · 1 min 01 s",
    ],
    [
      "a trace auto made smaller to stay within the bounds",
      {
        ...base,
        result: {
          ...raster,
          vectorPaths: 41250,
          boundedTrace: { width: 1024, height: 576, maxPaths: 50000, bytesPerSourceByte: 4 },
        },
        outcome: { options: options("svg", 0), durationMs: 4200 },
      },
      "1.20 MB → 340.0 KB, −72 % · 41250 paths · traced at 1024 × 576 to stay within 50,000 paths and 4× the source's size · 4.2 s",
    ],
    [
      "a limit the picture already fits",
      { ...base, result: raster, outcome: { options: options("jpeg", 1024), durationMs: 5 } },
      "1.20 MB → 340.0 KB, −72 % · 5 ms",
    ],
    // Without the page's own record of the conversion only the record's facts are shown.
    ["no timing kept", { ...base, result: raster }, "1.20 MB → 340.0 KB, −72 %"],
    [
      "no picture description",
      { id: base.id, path: base.path, name: base.name, status: "done", result: raster },
      "340.0 KB",
    ],
  ];
  it.each(cases)("%s", (_label, entry, text) => {
    expect(outcomeText(entry)).toBe(text);
  });
});
