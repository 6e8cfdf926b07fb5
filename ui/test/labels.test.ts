import { describe, expect, it } from "vitest";
import {
  convertLabel,
  entryMetaText,
  filesAddedText,
  formatText,
  queueOutputText,
  queueOutputTitle,
  queueStatusText,
  readyText,
  resultCaption,
} from "../src/state/labels";
import type { FileEntry } from "../src/state/model";
import type { ConvertResult } from "../src/shell/records";
import { info, result } from "./fake-shell";

describe("counts", () => {
  const cases: [number, string, string, string][] = [
    [0, "0 files added", "0 images", "Convert Files"],
    [1, "1 file added", "1 image", "Convert 1 File"],
    [2, "2 files added", "2 images", "Convert 2 Files"],
    [11, "11 files added", "11 images", "Convert 11 Files"],
  ];
  it.each(cases)("%i reads %s, %s, %s", (n, added, ready, button) => {
    expect([filesAddedText(n), readyText(n), convertLabel(n)]).toEqual([added, ready, button]);
  });
});

const base: FileEntry = { id: "/p/a.png:000000", path: "/p/a.png", name: "a.png", status: "ready" };

describe("entry line", () => {
  const cases: [string, FileEntry, string][] = [
    ["while inspecting", base, "Reading image…"],
    ["after a failed inspection", { ...base, status: "error", error: "Invalid picture: bad" }, "Cannot read file"],
    ["when inspected", { ...base, info: info(640, 480, 1536) }, "640 × 480 · 1.5 KB"],
    // A failed conversion keeps the picture's description.
    ["after a failed conversion", { ...base, status: "error", error: "x", info: info(3, 2, 12) }, "3 × 2 · 12 B"],
  ];
  it.each(cases)("%s", (_label, entry, text) => {
    expect(entryMetaText(entry)).toBe(text);
  });
});

describe("result caption", () => {
  const raster = (outputBytes: number, vectorPaths?: null): ConvertResult =>
    vectorPaths === undefined
      ? (({ vectorPaths: _, ...rest }) => ({ ...rest, outputBytes }))(result("/o/a.png", null))
      : { ...result("/o/a.png", null), outputBytes, vectorPaths };
  const cases: [string, ConvertResult | undefined, string][] = [
    ["a trace shows its path count", result("/o/a.svg", 12), "12 vector paths"],
    ["a trace of no paths still counts them", result("/o/a.svg", 0), "0 vector paths"],
    ["one path is one", result("/o/a.svg", 1), "1 vector path"],
    ["a raster result shows its size", raster(1048576, null), "1.00 MB"],
    ["a missing path count reads as raster", raster(2048), "2.0 KB"],
    ["no result", undefined, "—"],
  ];
  it.each(cases)("%s", (_label, res, text) => {
    expect(resultCaption(res)).toBe(text);
  });
});

describe("queue cells", () => {
  const cases: [string, FileEntry, string, string, string | undefined][] = [
    ["waiting", base, "ready", "—", undefined],
    ["converting", { ...base, status: "converting", info: info() }, "Processing", "—", undefined],
    [
      "traced",
      { ...base, status: "done", result: result("/o/a-pictaro.svg", 7) },
      "done",
      "/o/a-pictaro.svg · 7 paths",
      "/o/a-pictaro.svg",
    ],
    [
      "converted",
      { ...base, status: "done", result: result("/o/a-pictaro.png", null) },
      "done",
      "/o/a-pictaro.png",
      "/o/a-pictaro.png",
    ],
    [
      "failed",
      { ...base, status: "error", error: "Output folder does not exist." },
      "error",
      "Output folder does not exist.",
      "Output folder does not exist.",
    ],
  ];
  it.each(cases)("%s", (_label, entry, status, output, title) => {
    expect(queueStatusText(entry.status)).toBe(status);
    expect(queueOutputText(entry)).toBe(output);
    expect(queueOutputTitle(entry)).toBe(title);
  });
});

describe("format summary", () => {
  it("names every format by its key in capitals", () => {
    expect((["svg", "png", "jpeg", "webp", "bmp"] as const).map(formatText)).toEqual([
      "SVG",
      "PNG",
      "JPEG",
      "WEBP",
      "BMP",
    ]);
  });
});
