import { describe, expect, it } from "vitest";
import {
  NOTICES,
  currentEntry,
  doneCount,
  duplicateNotice,
  finishedNotice,
  primaryEnabled,
  readyCount,
} from "../src/state/model";
import { FOLDER_DIALOG, IMAGE_DIALOG, Workspace, type Host } from "../src/state/workspace";
import { FakeShell, PNG_DEFAULTS, info, result, settle } from "./fake-shell";

function counterRandom(): (bound: number) => number {
  let n = 0;
  return (bound) => n++ % bound;
}

// Sleeps end only when the test says so; `focused` is what the window reports.
class TestHost implements Host {
  focusedNow = true;
  private waiting: (() => void)[] = [];
  sleep(): Promise<void> {
    return new Promise((resolve) => this.waiting.push(resolve));
  }
  focused(): boolean {
    return this.focusedNow;
  }
  async tick(): Promise<void> {
    const due = this.waiting;
    this.waiting = [];
    for (const wake of due) wake();
    await settle();
  }
}

function setup(inShell = true, clock?: () => number) {
  const shell = new FakeShell(inShell);
  const host = new TestHost();
  const ws = new Workspace(shell, counterRandom(), clock, host);
  return { shell, ws, host };
}

// A workspace whose files were all inspected successfully and which has a folder.
async function withFiles(paths: string[], clock?: () => number) {
  const { shell, ws, host } = setup(true, clock);
  shell.autoInspect = () => info();
  await ws.addFiles(paths);
  shell.autoInspect = null;
  shell.dialogAnswer = "/out";
  await ws.chooseOutputFolder();
  return { shell, ws, host };
}

describe("store", () => {
  it("hands views a stable subscribe and snapshot pair, a new snapshot per change", () => {
    const { ws } = setup();
    // The same functions every time: a view must not resubscribe on each redraw.
    expect(ws.subscribe).toBe(ws.subscribe);
    expect(ws.getSnapshot).toBe(ws.getSnapshot);
    const before = ws.getSnapshot();
    expect(ws.getSnapshot()).toBe(before);

    let calls = 0;
    const unsubscribe = ws.subscribe(() => {
      calls += 1;
    });
    ws.setSpeckle(9);
    expect(calls).toBe(1);
    expect(ws.getSnapshot()).not.toBe(before);
    expect(ws.getSnapshot().speckle).toBe(9);
    expect(before.speckle).not.toBe(9);

    unsubscribe();
    ws.setSpeckle(10);
    expect(calls).toBe(1);
    expect(ws.getSnapshot()).toBe(ws.state);
  });
});

describe("addFiles", () => {
  it("appends and inspects one file at a time, in order", async () => {
    const { shell, ws } = setup();
    const run = ws.addFiles(["/p/a.png", "/p/b.jpg"]);
    await settle();
    expect(ws.state.entries.map((e) => e.name)).toEqual(["a.png"]);
    expect(shell.inspects.map((p) => p.args)).toEqual(["/p/a.png"]);
    expect(ws.knownPathList()).toEqual(["/p/a.png"]);

    shell.inspects[0]!.resolve(info(4, 3));
    await settle();
    expect(ws.state.entries.map((e) => e.name)).toEqual(["a.png", "b.jpg"]);
    expect(ws.state.entries[0]!.info?.width).toBe(4);
    shell.inspects[1]!.reject("Image decoder error: truncated");
    await run;

    const [a, b] = ws.state.entries;
    expect(a!.status).toBe("ready");
    expect(b!.status).toBe("error");
    expect(b!.error).toBe("Image decoder error: truncated");
    expect(b!.info).toBeUndefined();
    expect(ws.state.selectedId).toBe(a!.id);
    expect(a!.id).toMatch(/^\/p\/a\.png:[0-9a-z]{6}$/);
    expect(readyCount(ws.state)).toBe(1);
    expect(ws.state.notice).toBeNull();
  });

  it("never changes an existing selection", async () => {
    const { shell, ws } = setup();
    shell.autoInspect = () => info();
    await ws.addFiles(["/a.png", "/b.png"]);
    const second = ws.state.entries[1]!.id;
    ws.select(second);
    await ws.addFiles(["/c.png"]);
    expect(ws.state.selectedId).toBe(second);
  });

  const refused: [string, string[]][] = [
    ["an empty drop", []],
    ["unsupported names", ["/notes.txt", "/folder", "/cat.png.bak"]],
  ];
  it.each(refused)("shows the no-new-images notice for %s without inspecting", async (_label, paths) => {
    const { shell, ws } = setup();
    await ws.addFiles(paths);
    expect(shell.inspects).toHaveLength(0);
    expect(ws.state.entries).toHaveLength(0);
    expect(ws.state.notice).toBe(NOTICES.nothingAdded);
  });

  it("accepts extensions in capitals", async () => {
    const { shell, ws } = setup();
    shell.autoInspect = () => info();
    await ws.addFiles(["/A.PNG", "/B.TIFF"]);
    expect(ws.state.entries.map((e) => e.name)).toEqual(["A.PNG", "B.TIFF"]);
  });

  it("refuses duplicates, and takes a path again after removal or clearing", async () => {
    const { shell, ws } = setup();
    shell.autoInspect = () => info();
    shell.autoConvert = (a) => result(a.inputPath + ".svg");
    await ws.addFiles(["/a.png", "/b.png"]);
    ws.dismissNotice();
    await ws.addFiles(["/a.png"]);
    expect(ws.state.entries).toHaveLength(2);
    expect(ws.state.notice).toBe(duplicateNotice(["a.png"]));
    expect(ws.state.notice).toBe("Already in the list: a.png");
    // New files and duplicates together: the new ones are added, the duplicates named.
    await ws.addFiles(["/x/c.png", "/b.png", "/notes.txt"]);
    expect(ws.state.notice).toBe("Already in the list: b.png");
    ws.removeFile(ws.state.entries[2]!.id);

    const oldId = ws.state.entries[0]!.id;
    ws.removeFile(oldId);
    expect(ws.knownPathList()).toEqual(["/b.png"]);
    await ws.addFiles(["/a.png"]);
    expect(ws.state.notice).toBeNull();
    const readded = ws.state.entries.find((e) => e.path === "/a.png")!;
    expect(readded.id).not.toBe(oldId);

    shell.dialogAnswer = "/out";
    await ws.chooseOutputFolder();
    await ws.runBatch();
    ws.clearFinished();
    expect(ws.state.entries).toHaveLength(0);
    expect(ws.knownPathList()).toEqual([]);
    await ws.addFiles(["/b.png"]);
    expect(ws.state.entries.map((e) => e.status)).toEqual(["ready"]);
  });

  it("keeps overlapping adds from adding a path twice; each sets the notice from its own count", async () => {
    const { shell, ws } = setup();
    const first = ws.addFiles(["/a.png", "/b.png"]);
    await settle();
    const second = ws.addFiles(["/a.png"]); // a.png is still being inspected by the first run
    await second;
    expect(ws.state.notice).toBe(duplicateNotice(["a.png"]));
    shell.inspects[0]!.resolve(info());
    await settle();
    shell.inspects[1]!.resolve(info());
    await first;
    expect(ws.state.entries.map((e) => e.path)).toEqual(["/a.png", "/b.png"]);
    expect(ws.state.notice).toBeNull();
  });

  it("adds a dropped folder's tree and converts each picture into its sub-folder", async () => {
    const { shell, ws } = setup();
    shell.autoInspect = () => info();
    const sent: [string | undefined, string][] = [];
    shell.autoConvert = (a) => {
      sent.push([a.relativeDir, a.options.metadata]);
      return result("/out/x.png", null);
    };
    shell.folders.set("/photos", {
      pictures: [
        { path: "/photos/2023/a.jpg", relativeDir: "2023" },
        { path: "/photos/b.png", relativeDir: "" },
      ],
      skipped: ["notes.txt", "2023/c.doc", "d.md", "e.md"],
      skippedCount: 4,
    });
    await ws.addFiles(["/photos", "/notes.txt"]);
    expect(shell.listed).toEqual([
      { path: "/photos", recursive: true },
      { path: "/notes.txt", recursive: true },
    ]);
    expect(ws.state.entries.map((e) => [e.path, e.relativeDir])).toEqual([
      ["/photos/2023/a.jpg", "2023"],
      ["/photos/b.png", undefined],
    ]);
    expect(ws.state.notice).toBe("2 pictures added, 4 files skipped: notes.txt, 2023/c.doc, d.md, …");

    shell.dialogAnswer = "/out";
    await ws.chooseOutputFolder();
    ws.setFormat("png");
    ws.setMetadata("keep-no-location");
    await ws.runBatch();
    expect(sent).toEqual([
      ["2023", "keep-no-location"],
      [undefined, "keep-no-location"],
    ]);
  });

  it("ignores an inspection answer for an entry removed meanwhile", async () => {
    const { shell, ws } = setup();
    const run = ws.addFiles(["/a.png"]);
    await settle();
    ws.removeFile(ws.state.entries[0]!.id);
    shell.inspects[0]!.resolve(info());
    await run;
    expect(ws.state.entries).toHaveLength(0);
  });
});

describe("dialogs", () => {
  const answers: [string, string | string[] | null | Error, string[]][] = [
    ["a list", ["/x/a.png", "/x/b.gif"], ["a.png", "b.gif"]],
    ["one path", "/x/only.webp", ["only.webp"]],
    ["nothing", null, []],
    ["a refusal", new Error("dialog refused"), []],
  ];
  it.each(answers)("browseFiles takes %s", async (_label, answer, names) => {
    const { shell, ws } = setup();
    shell.autoInspect = () => info();
    shell.dialogAnswer = answer;
    await ws.browseFiles();
    expect(shell.dialogs).toEqual([IMAGE_DIALOG]);
    expect(ws.state.entries.map((e) => e.name)).toEqual(names);
    expect(ws.state.notice).toBeNull();
  });

  it("uses the stated dialog options", () => {
    expect(IMAGE_DIALOG).toEqual({
      title: "Choose images",
      multiple: true,
      filters: [
        {
          name: "Images",
          extensions: ["png", "jpg", "jpeg", "webp", "bmp", "gif", "tif", "tiff", "heic", "heif", "avif", "jxl"],
        },
      ],
    });
    expect(FOLDER_DIALOG.title).toBe("Choose destination folder");
    expect(FOLDER_DIALOG.directory).toBe(true);
  });

  it("sets the folder only when the dialog answers with a path", async () => {
    const { shell, ws } = setup();
    shell.dialogAnswer = "/out/one";
    await ws.chooseOutputFolder();
    expect(ws.state.outputDir).toBe("/out/one");
    for (const answer of [null, ["/a", "/b"], new Error("no")]) {
      shell.dialogAnswer = answer;
      await ws.chooseOutputFolder();
      expect(ws.state.outputDir).toBe("/out/one");
    }
    // The first opens where the toolkit likes; later ones in the folder chosen.
    expect(shell.dialogs).toEqual([
      FOLDER_DIALOG,
      ...[1, 2, 3].map(() => ({ ...FOLDER_DIALOG, defaultPath: "/out/one" })),
    ]);
  });

  it("outside the shell only shows notices and never subscribes or enables the batch", async () => {
    const { shell, ws } = setup(false);
    await ws.browseFiles();
    expect(ws.state.notice).toBe(NOTICES.browseOutsideShell);
    await ws.chooseOutputFolder();
    expect(ws.state.notice).toBe(NOTICES.folderOutsideShell);
    ws.attachDragDrop();
    expect(shell.dragCallback).toBeNull();
    expect(shell.dialogs).toHaveLength(0);
    const withEntry = {
      ...ws.state,
      entries: [{ id: "a", path: "a.png", name: "a.png", status: "ready" as const, info: info() }],
    };
    expect(primaryEnabled(withEntry, false)).toBe(false);
    expect(primaryEnabled(withEntry, true)).toBe(true);
  });
});

describe("drag and drop", () => {
  it("tracks the highlight and adds dropped files", async () => {
    const { shell, ws } = setup();
    shell.autoInspect = () => info();
    ws.attachDragDrop();
    await settle();
    const fire = shell.dragCallback!;
    fire({ type: "over", paths: [] });
    expect(ws.state.isDragActive).toBe(true);
    fire({ type: "leave", paths: [] });
    expect(ws.state.isDragActive).toBe(false);
    fire({ type: "over", paths: [] });
    fire({ type: "enter", paths: [] });
    expect(ws.state.isDragActive).toBe(false);
    fire({ type: "over", paths: [] });
    fire({ type: "drop", paths: ["/d/a.png", "/d/readme.md"] });
    expect(ws.state.isDragActive).toBe(false);
    await settle();
    expect(ws.state.entries.map((e) => e.name)).toEqual(["a.png"]);
  });

  it("releases a subscription that completes after the release, and ignores later events", async () => {
    const { shell, ws } = setup();
    shell.subscribeGate = { args: null, resolve: () => undefined, reject: () => undefined };
    const release = ws.attachDragDrop();
    release();
    expect(shell.unsubscribed).toBe(0);
    shell.subscribeGate.resolve(null);
    await settle();
    expect(shell.unsubscribed).toBe(1);
    shell.dragCallback!({ type: "over", paths: [] });
    expect(ws.state.isDragActive).toBe(false);
  });

  it("ignores a refused subscription; the drop zone still opens the dialog", async () => {
    const { shell, ws } = setup();
    shell.subscribeRefusal = "listening is not permitted";
    const release = ws.attachDragDrop();
    await settle();
    release();
    expect(shell.unsubscribed).toBe(0);
    shell.autoInspect = () => info();
    shell.dialogAnswer = ["/a.png"];
    await ws.browseFiles();
    expect(ws.state.entries.map((e) => e.name)).toEqual(["a.png"]);
  });

  it("releases a completed subscription once", async () => {
    const { shell, ws } = setup();
    const release = ws.attachDragDrop();
    await settle();
    release();
    release();
    expect(shell.unsubscribed).toBe(1);
  });
});

describe("selection and removal", () => {
  it("moves the selection to the first remaining entry only when the selected one goes", async () => {
    const { ws } = await withFiles(["/a.png", "/b.png", "/c.png"]);
    const [a, b, c] = ws.state.entries;
    ws.select(c!.id);
    ws.removeFile(b!.id);
    expect(ws.state.selectedId).toBe(c!.id);
    ws.removeFile(c!.id);
    expect(ws.state.selectedId).toBe(a!.id);
    ws.removeFile(a!.id);
    expect(ws.state.selectedId).toBeNull();
    expect(currentEntry(ws.state)).toBeNull();
  });

  it("shows the first entry as current when nothing matches the selection, or nothing is selected", async () => {
    const { ws } = await withFiles(["/a.png", "/b.png"]);
    ws.select("gone");
    expect(currentEntry(ws.state)?.path).toBe("/a.png");
    expect(currentEntry({ ...ws.state, selectedId: null })?.path).toBe("/a.png");
  });

  it("clearFinished keeps the order of the rest and repairs the selection", async () => {
    const { shell, ws } = await withFiles(["/a.png", "/b.png", "/c.png"]);
    shell.autoConvert = (args) => (args.inputPath === "/b.png" ? "Cannot read input: gone" : result("/out/x.svg"));
    await ws.runBatch();
    expect(ws.state.selectedId).toBe(ws.state.entries[2]!.id);
    expect(doneCount(ws.state)).toBe(2);
    ws.clearFinished();
    expect(ws.state.entries.map((e) => e.path)).toEqual(["/b.png"]);
    expect(ws.state.selectedId).toBe(ws.state.entries[0]!.id);
  });
});

describe("settings", () => {
  it("couples the preset to the colour mode but not the other way", () => {
    const { ws } = setup();
    ws.choosePreset("bw");
    expect([ws.state.preset, ws.state.colorMode]).toEqual(["bw", "binary"]);
    ws.choosePreset("photo");
    expect([ws.state.preset, ws.state.colorMode]).toEqual(["photo", "color"]);
    ws.choosePreset("poster");
    ws.setColorMode("binary");
    expect([ws.state.preset, ws.state.colorMode]).toEqual(["poster", "binary"]);
  });

  it("keeps sliders whole and inside their ranges", () => {
    const { ws } = setup();
    ws.setSpeckle(40);
    ws.setColorPrecision(0);
    ws.setJpegQuality(77.6);
    ws.setMaxDimension(1000);
    expect([ws.state.speckle, ws.state.colorPrecision, ws.state.jpegQuality, ws.state.maxDimension]).toEqual([
      32, 1, 78, 0,
    ]);
  });

  // Each listed setting refuses values it does not offer, keeping its default, and sends the
  // value picked.
  const listed = [
    {
      what: "the two trace resolutions",
      key: "traceResolution",
      pick: (ws: Workspace, v: unknown) => ws.setTraceResolution(v as never),
      refused: ["half"],
      kept: "auto",
      chosen: "full",
    },
    {
      what: "the two SVG styles",
      key: "svgStyle",
      pick: (ws: Workspace, v: unknown) => ws.setSvgStyle(v as never),
      refused: ["pretty"],
      kept: "compact",
      chosen: "exact",
    },
    {
      what: "the offered colour counts",
      key: "colors",
      pick: (ws: Workspace, v: unknown) => ws.setColors(v as never),
      refused: [1, 65],
      kept: 0,
      chosen: 8,
    },
  ] as const;
  it.each(listed)("takes only $what, and sends the chosen one", async ({ key, pick, refused, kept, chosen }) => {
    const { shell, ws } = await withFiles(["/a.png"]);
    for (const value of refused) pick(ws, value);
    expect(ws.state[key]).toBe(kept);
    pick(ws, chosen);
    const run = ws.runBatch();
    await settle();
    expect(shell.converts[0]!.args.options[key]).toBe(chosen);
    shell.converts[0]!.resolve(result("/out/a-pictaro.svg", 5));
    await run;
  });

  const formats = [
    ["svg", { ...PNG_DEFAULTS, format: "svg" }],
    ["png", PNG_DEFAULTS],
  ] as const;
  it.each(formats)("sends all nine option keys for %s", async (format, expected) => {
    const { shell, ws } = await withFiles(["/a.png"]);
    ws.setFormat(format);
    const run = ws.runBatch();
    await settle();
    expect(shell.converts[0]!.args).toEqual({
      inputPath: "/a.png",
      outputDir: "/out",
      options: expected,
      jobId: expect.stringMatching(/^job-\d+-[0-9a-z]{6}$/),
    });
    shell.converts[0]!.resolve(result("/out/a-pictaro." + format, format === "svg" ? 5 : null));
    await run;
  });
});

describe("runBatch", () => {
  it("without a folder asks for one, and converts into the one picked", async () => {
    const { shell, ws } = setup();
    shell.autoInspect = () => info();
    await ws.addFiles(["/a.png"]);
    const before = ws.state;
    shell.dialogAnswer = null;
    await ws.runBatch();
    expect(shell.dialogs).toEqual([FOLDER_DIALOG]);
    expect(ws.state).toEqual({ ...before, notice: NOTICES.noFolder });
    expect(shell.converts).toHaveLength(0);

    shell.dialogAnswer = "/picked";
    shell.autoConvert = (args) => result(`${args.outputDir}/a.svg`);
    await ws.runBatch();
    expect(ws.state.outputDir).toBe("/picked");
    expect(ws.state.entries[0]!.result?.outputPath).toBe("/picked/a.svg");
  });

  it("with nothing pending shows the notice", async () => {
    const { shell, ws } = setup();
    shell.autoInspect = () => "Invalid picture: no";
    await ws.addFiles(["/bad.png"]);
    shell.dialogAnswer = "/out";
    await ws.chooseOutputFolder();
    await ws.runBatch();
    expect(ws.state.notice).toBe(NOTICES.nothingPending);
    expect(ws.state.isConverting).toBe(false);
  });

  it("converts one file at a time, follows it with the selection, and fixes the settings at the start", async () => {
    const { shell, ws } = await withFiles(["/a.png", "/b.png"]);
    await ws.addFiles(["/a.png"]); // a duplicate, to have a notice that the start clears
    expect(ws.state.notice).toBe(duplicateNotice(["a.png"]));
    const run = ws.runBatch();
    await settle();
    expect(ws.state.isConverting).toBe(true);
    expect(ws.state.notice).toBeNull();
    expect(shell.converts).toHaveLength(1);
    const [a, b] = ws.state.entries;
    expect(ws.state.selectedId).toBe(a!.id);
    expect(a!.status).toBe("converting");
    expect(readyCount(ws.state)).toBe(2);

    // Changes during the batch wait for the next one; files added now are not part of it.
    ws.setFormat("png");
    ws.setSpeckle(9);
    shell.autoInspect = () => info();
    await ws.addFiles(["/late.png"]);
    // The list is locked while converting.
    ws.removeFile(b!.id);
    ws.clearFinished();
    shell.dialogAnswer = "/elsewhere";
    await ws.chooseOutputFolder();
    expect(ws.state.entries).toHaveLength(3);
    expect(ws.state.outputDir).toBe("/out");

    shell.converts[0]!.resolve(result("/out/a-pictaro.svg"));
    await settle();
    expect(ws.state.selectedId).toBe(b!.id);
    expect(shell.converts[1]!.args.options.format).toBe("svg");
    expect(shell.converts[1]!.args.options.speckle).toBe(4);
    shell.converts[1]!.resolve(result("/out/b-pictaro.svg"));
    await run;

    expect(shell.converts).toHaveLength(2);
    expect(ws.state.entries.map((e) => e.status)).toEqual(["done", "done", "ready"]);
    expect(ws.state.notice).toBe(finishedNotice(2, 0));
    expect(ws.state.isConverting).toBe(false);
    // The two done files were made with other settings than the ones chosen since: they count again.
    expect(readyCount(ws.state)).toBe(3);
    ws.setFormat("svg");
    ws.setSpeckle(4);
    expect(readyCount(ws.state)).toBe(1);
  });

  it("stops the file under way at once and leaves the rest waiting; Convert resumes with them", async () => {
    const { shell, ws } = await withFiles(["/a.png", "/b.png", "/c.png"]);
    const run = ws.runBatch();
    await settle();
    const jobId = shell.converts[0]!.args.jobId;
    expect(jobId).toMatch(/^job-1-/);
    ws.requestStop();
    // The row says so before the program answers.
    expect(ws.state.entries.map((e) => e.status)).toEqual(["stopped", "ready", "ready"]);
    expect(ws.state.isStopping).toBe(true);
    expect(primaryEnabled(ws.state, true)).toBe(false);
    await run;
    expect(shell.cancelled).toEqual([jobId]);
    expect(shell.converts).toHaveLength(1);
    expect(ws.state.entries.map((e) => e.status)).toEqual(["stopped", "ready", "ready"]);
    expect(ws.state.entries[0]!.error).toBeUndefined();
    expect(ws.state.notice).toBe(NOTICES.stopped);
    expect([ws.state.isConverting, ws.state.isStopping]).toEqual([false, false]);
    expect(readyCount(ws.state)).toBe(3);

    // The next batch starts fresh and converts what was left, the stopped file first.
    shell.autoConvert = (args) => result(args.inputPath + ".svg");
    await ws.runBatch();
    expect(shell.converts).toHaveLength(1);
    expect(ws.state.entries.map((e) => e.status)).toEqual(["done", "done", "done"]);
    expect(ws.state.notice).toBe(finishedNotice(3, 0));
  });

  it("asks before Escape stops, and before quitting while a batch runs", async () => {
    const { shell, ws } = await withFiles(["/a.png"]);
    ws.requestQuit();
    expect(shell.services).toEqual([["quit"]]);
    shell.services = [];
    const run = ws.runBatch();
    await settle();
    ws.askStop();
    expect(ws.state.confirming).toBe("stop");
    ws.dismissConfirmation();
    expect([ws.state.confirming, ws.state.isStopping]).toEqual([null, false]);
    ws.requestQuit();
    expect(ws.state.confirming).toBe("quit");
    expect(shell.services).toEqual([]);
    ws.dismissConfirmation();
    ws.askStop();
    ws.confirm();
    expect(ws.state.isStopping).toBe(true);
    await run;
    expect(ws.state.entries[0]!.status).toBe("stopped");
  });

  it("reports a stop asked during the last file as a stop", async () => {
    const { shell, ws } = await withFiles(["/a.png"]);
    const run = ws.runBatch();
    await settle();
    ws.requestStop();
    shell.converts[0]!.resolve(result("/out/a.svg"));
    await run;
    expect(ws.state.entries[0]!.status).toBe("done");
    expect(ws.state.notice).toBe(NOTICES.stopped);
  });

  it("ends normally when every file fails, and tries the failures again next time", async () => {
    const { shell, ws } = await withFiles(["/a.png", "/b.png"]);
    shell.autoConvert = () => "Output folder does not exist.";
    await ws.runBatch();
    expect(ws.state.notice).toBe(finishedNotice(0, 2));
    for (const e of ws.state.entries) {
      expect(e.status).toBe("error");
      expect(e.error).toBe("Output folder does not exist.");
      expect(e.info).toBeDefined();
    }
    expect(readyCount(ws.state)).toBe(2);

    shell.autoConvert = null;
    const run = ws.runBatch();
    await settle();
    expect(ws.state.entries[0]!.status).toBe("converting");
    expect(ws.state.entries[0]!.error).toBeUndefined();
    shell.converts[0]!.resolve(result("/out/a.svg"));
    await settle();
    shell.converts[1]!.resolve(result("/out/b.svg"));
    await run;
    expect(shell.converts.map((c) => c.args.inputPath)).toEqual(["/a.png", "/b.png"]);
    expect(ws.state.entries.map((e) => e.status)).toEqual(["done", "done"]);
  });

  it("skips entries still being inspected and never converts a done entry again", async () => {
    const { shell, ws } = await withFiles(["/a.png"]);
    shell.autoConvert = (args) => result(args.inputPath + ".svg");
    await ws.runBatch();
    const adding = ws.addFiles(["/slow.png"]);
    await settle();
    await ws.runBatch();
    expect(ws.state.notice).toBe(NOTICES.nothingPending);
    shell.inspects[0]!.resolve(info());
    await adding;
    await ws.runBatch();
    expect(ws.state.entries.map((e) => e.status)).toEqual(["done", "done"]);
  });

  it("records each converted file's settings and its own time; a failure records none", async () => {
    let now = 1000;
    const { shell, ws } = await withFiles(["/a.png", "/b.png", "/c.png"], () => now);
    ws.setMaxDimension(512);
    const run = ws.runBatch();
    await settle();
    ws.setMaxDimension(2048); // for the next batch only
    now += 1250;
    shell.converts[0]!.resolve(result("/out/a.svg"));
    await settle();
    now += 40;
    shell.converts[1]!.reject("Vector tracing failed: no paths");
    await settle();
    now += 7;
    shell.converts[2]!.resolve(result("/out/c.svg"));
    await run;
    const [a, b, c] = ws.state.entries;
    expect(a!.outcome).toEqual({
      options: expect.objectContaining({ format: "svg", maxDimension: 512 }),
      durationMs: 1250,
    });
    expect(b!.outcome).toBeUndefined();
    expect(c!.outcome?.durationMs).toBe(7);
  });

  it("ignores a second start while running", async () => {
    const { shell, ws } = await withFiles(["/a.png"]);
    const run = ws.runBatch();
    await settle();
    await ws.runBatch();
    expect(shell.converts).toHaveLength(1);
    shell.converts[0]!.resolve(result("/out/a.svg"));
    await run;
  });

  it("asks the program where the file stands while it runs, and forgets it after", async () => {
    const { shell, ws, host } = await withFiles(["/a.png"]);
    const run = ws.runBatch();
    await settle();
    expect(shell.progressAsked).toEqual([]);
    await host.tick();
    expect(shell.progressAsked).toEqual([shell.converts[0]!.args.jobId]);
    expect(ws.state.entries[0]!.progress).toEqual({ stage: "fitting", percent: 40 });
    shell.converts[0]!.resolve(result("/out/a.svg"));
    await run;
    await host.tick();
    expect(shell.progressAsked).toHaveLength(1);
    expect(ws.state.entries[0]!.progress).toBeUndefined();
  });

  const endings: [string, boolean, number, string[][]][] = [
    [
      "a long batch while the window is in the background",
      false,
      12_000,
      [["notify", "Pictaro Pro", "1 converted, 1 failed"]],
    ],
    ["a long batch in front of the user", true, 12_000, []],
    ["a short batch in the background", false, 9_000, []],
  ];
  it.each(endings)("announces the end of %s only when needed", async (_label, focused, tookMs, expected) => {
    let now = 0;
    const { shell, ws, host } = await withFiles(["/a.png", "/b.png"], () => now);
    host.focusedNow = focused;
    const run = ws.runBatch();
    await settle();
    shell.converts[0]!.resolve(result("/out/a.svg"));
    await settle();
    now = tookMs;
    shell.converts[1]!.reject("Vector tracing failed: no paths");
    await run;
    expect(shell.services.filter((c) => c[0] === "notify")).toEqual(expected);
  });
});

describe("kept between starts", () => {
  it("reads the saved settings, keeping defaults for values that are not valid", async () => {
    const { shell, ws } = setup();
    shell.savedSettings = {
      outputDir: "/kept",
      format: "png",
      speckle: 99,
      colorPrecision: 3,
      preset: "sketch",
      metadata: "keep-no-location",
    };
    await ws.start();
    expect([
      ws.state.outputDir,
      ws.state.format,
      ws.state.speckle,
      ws.state.colorPrecision,
      ws.state.preset,
      ws.state.metadata,
    ]).toEqual(["/kept", "png", 4, 3, "poster", "keep-no-location"]);
    expect(ws.state.notice).toBeNull();
  });

  it("saves each change after the start, never before it, once per turn", async () => {
    const { shell, ws } = setup();
    ws.setSpeckle(7);
    await settle();
    expect(shell.services).toEqual([]);
    await ws.start();
    ws.setSpeckle(9);
    ws.setFormat("webp");
    await settle();
    const saves = shell.services.filter((c) => c[0] === "saveSettings");
    expect(saves).toHaveLength(1);
    expect(saves[0]![1]).toMatchObject({ speckle: 9, format: "webp", outputDir: "", metadata: "strip" });
    ws.select("nothing");
    await settle();
    expect(shell.services.filter((c) => c[0] === "saveSettings")).toHaveLength(1);
  });

  it("says once that a damaged settings file was replaced by the defaults", async () => {
    const { shell, ws } = setup();
    shell.savedSettings = new Error("Your saved settings could not be read, so the defaults are used.");
    await ws.start();
    expect(ws.state.notice).toBe(NOTICES.settingsDamaged);
    expect(ws.state.format).toBe("svg");
  });

  it("opens the image dialog in the folder the last files came from", async () => {
    const { shell, ws } = setup();
    shell.autoInspect = () => info();
    await ws.addFiles(["/photos/2024/a.png"]);
    shell.dialogAnswer = null;
    await ws.browseFiles();
    expect(shell.dialogs.at(-1)).toEqual({ ...IMAGE_DIALOG, defaultPath: "/photos/2024" });
  });
});

describe("drawings for the compare view", () => {
  it("keeps whole-picture drawings of the last three files and never keeps regions", async () => {
    const { shell, ws } = setup();
    const drawn = () => shell.services.filter((c) => c[0] === "renderPreview").length;
    await ws.renderPreview({ path: "/a.png", maxSide: 1200 });
    await ws.renderPreview({ path: "/a.png", maxSide: 1200 });
    expect(drawn()).toBe(1);
    const region = { x: 0, y: 0, width: 10, height: 10 };
    await ws.renderPreview({ path: "/a.png", maxSide: 1200, region });
    await ws.renderPreview({ path: "/a.png", maxSide: 1200, region });
    expect(drawn()).toBe(3);
    for (const path of ["/b.png", "/c.png", "/d.png"]) await ws.renderPreview({ path, maxSide: 1200 });
    await ws.renderPreview({ path: "/a.png", maxSide: 1200 }); // gone from the three kept
    expect(drawn()).toBe(7);
  });
});
