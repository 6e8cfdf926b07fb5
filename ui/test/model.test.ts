import { describe, expect, it } from "vitest";
import {
  INITIAL_STATE,
  MAX_DIMENSIONS,
  SLIDER_RANGES,
  convertedEntries,
  neighbourOf,
  type FileEntry,
  type WorkspaceState,
} from "../src/state/model";
import OPTION_TABLE from "../src/state/options.json";
import { info, result } from "./fake-shell";

// a and c converted, b waiting, d unreadable, e converted, f failed after being read.
const entry = (name: string, change: Partial<FileEntry>): FileEntry => ({
  id: name,
  path: `/p/${name}.png`,
  name: `${name}.png`,
  status: "ready",
  ...change,
});
const state: WorkspaceState = {
  ...INITIAL_STATE,
  entries: [
    entry("a", { status: "done", info: info(), result: result("/o/a.svg") }),
    entry("b", { info: info() }),
    entry("c", { status: "done", info: info(), result: result("/o/c.png", null) }),
    entry("d", { status: "error", error: "Invalid picture: bad" }),
    entry("e", { status: "done", info: info(), result: result("/o/e.svg") }),
    entry("f", { status: "error", error: "Output folder does not exist.", info: info() }),
  ],
};

describe("stepping through the converted entries", () => {
  it("lists only entries with a result, in list order", () => {
    expect(convertedEntries(state).map((e) => e.id)).toEqual(["a", "c", "e"]);
  });

  const cases: [string, 1 | -1, string | null][] = [
    ["a", 1, "c"],
    ["a", -1, null],
    ["c", -1, "a"],
    ["c", 1, "e"],
    ["e", 1, null],
    ["b", 1, "c"], // from an entry without a result, to the nearest one with
    ["b", -1, "a"],
    ["d", -1, "c"],
    ["f", -1, "e"],
    ["f", 1, null],
    ["gone", 1, null],
  ];
  it.each(cases)("from %s in direction %i", (from, direction, to) => {
    expect(neighbourOf(state, from, direction)?.id ?? null).toBe(to);
  });
});

describe("the page's choices stay inside what the program accepts", () => {
  const sliders = [
    ["speckle", SLIDER_RANGES.speckle, OPTION_TABLE.speckle, INITIAL_STATE.speckle],
    ["colorPrecision", SLIDER_RANGES.colorPrecision, OPTION_TABLE.colorPrecision, INITIAL_STATE.colorPrecision],
    ["jpegQuality", SLIDER_RANGES.jpegQuality, OPTION_TABLE.jpegQuality, INITIAL_STATE.jpegQuality],
  ] as const;
  it.each(sliders)("%s slider within the accepted range, default on it", (_key, slider, accepted, initial) => {
    expect(slider.min).toBeGreaterThanOrEqual(accepted.min);
    expect(slider.max).toBeLessThanOrEqual(accepted.max);
    expect(initial).toBeGreaterThanOrEqual(slider.min);
    expect(initial).toBeLessThanOrEqual(slider.max);
  });

  it("offers only accepted sizes, the default among them", () => {
    for (const size of MAX_DIMENSIONS) {
      expect(size).toBeGreaterThanOrEqual(OPTION_TABLE.maxDimension.min);
      expect(size).toBeLessThanOrEqual(OPTION_TABLE.maxDimension.max);
    }
    expect(MAX_DIMENSIONS).toContain(INITIAL_STATE.maxDimension);
  });
});
