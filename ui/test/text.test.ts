import { describe, expect, it } from "vitest";
import { cryptoRandomIndex, fileName, formatSize, isSupportedPath, makeEntryId } from "../src/state/text";

describe("formatSize", () => {
  const cases: [number | undefined | null, string][] = [
    [undefined, "—"],
    [null, "—"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1280, "1.3 KB"], // exactly 1.25: halves go up
    [1536, "1.5 KB"],
    [1075, "1.0 KB"], // 1.0498…
    [1076, "1.1 KB"], // 1.0508…
    [1048575, "1024.0 KB"],
    [1048576, "1.00 MB"],
    [1179648, "1.13 MB"], // exactly 1.125: halves go up
    [1053818, "1.00 MB"], // 1.00499…
    [1053819, "1.01 MB"], // 1.00500…
    [1572864, "1.50 MB"],
    [209715200, "200.00 MB"],
  ];
  it.each(cases)("%s bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("isSupportedPath", () => {
  const cases: [string, boolean][] = [
    ["/pics/cat.png", true],
    ["/pics/CAT.PNG", true],
    ["C:\\scans\\page.TIFF", true],
    ["a.jpg", true],
    ["a.jpeg", true],
    ["a.jpe", false],
    ["a.webp", true],
    ["a.bmp", true],
    ["a.gif", true],
    ["a.tif", true],
    ["/photos/IMG_0001.HEIC", true],
    ["a.heif", true],
    ["a.avif", true],
    ["a.JXL", true],
    ["burst.heics", false],
    ["a.hei", false],
    ["notes.txt", false],
    ["/pics/folder", false],
    ["/pics/cat.png.bak", false],
    ["/pics/png", false],
    ["/pics/.png", true],
  ];
  it.each(cases)("%s -> %s", (path, ok) => {
    expect(isSupportedPath(path)).toBe(ok);
  });
});

describe("fileName", () => {
  const cases: [string, string][] = [
    ["/home/ann/cat.png", "cat.png"],
    ["C:\\Users\\ann\\dog.jpg", "dog.jpg"],
    ["mixed/dir\\fish.gif", "fish.gif"],
    ["plain.bmp", "plain.bmp"],
    ["/trailing/", "/trailing/"],
  ];
  it.each(cases)("%s -> %s", (path, name) => {
    expect(fileName(path)).toBe(name);
  });
});

describe("makeEntryId", () => {
  it("is the path, a colon and six characters of 0-9a-z", () => {
    let next = 0;
    const id = makeEntryId("/a:b/c.png", () => [0, 9, 10, 35, 1, 2][next++] ?? 0);
    expect(id).toBe("/a:b/c.png:09az12");
  });

  it("draws every character of the alphabet, and only those, with the page's random source", () => {
    const seen = new Set<string>();
    for (let i = 0; i < 200; i += 1) {
      const id = makeEntryId("/p/x.png", cryptoRandomIndex);
      expect(id).toMatch(/^\/p\/x\.png:[0-9a-z]{6}$/);
      for (const c of id.slice(-6)) seen.add(c);
    }
    expect(seen.size).toBe(36);
  });
});
