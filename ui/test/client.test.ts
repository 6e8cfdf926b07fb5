import { describe, expect, it } from "vitest";
import type { PictaroShell } from "../src/shell/bridge";
import { findShell } from "../src/shell/bridge";
import { createShellClient, messageOf } from "../src/shell/client";
import type { DragDropEvent, OpenDialogOptions } from "../src/shell/records";
import { PNG_DEFAULTS } from "./fake-shell";

function recordingShell(reply: unknown, fail = false) {
  const calls: [string, Record<string, unknown>][] = [];
  let listener: ((e: DragDropEvent) => void) | null = null;
  const shell: PictaroShell = {
    present: true,
    invoke(command, args) {
      calls.push([command, args]);
      return fail ? Promise.reject(reply) : Promise.resolve(reply);
    },
    openDialog(_options: OpenDialogOptions) {
      return Promise.resolve(reply as string | string[] | null);
    },
    onDragDrop(cb) {
      listener = cb;
      return Promise.resolve(() => undefined);
    },
  };
  return { shell, calls, fire: (e: unknown) => listener?.(e as DragDropEvent) };
}

const OPTIONS = PNG_DEFAULTS;

describe("shell client", () => {
  it("detects the shell only by its presence flag", () => {
    const { shell } = recordingShell(null);
    expect(findShell({ __PICTARO__: shell })).toBe(shell);
    expect(findShell({})).toBeNull();
    expect(findShell(undefined)).toBeNull();
    const fake = { ...shell, present: false } as unknown as PictaroShell;
    expect(findShell({ __PICTARO__: fake })).toBeNull();
  });

  it("sends both commands by name with their argument records", async () => {
    const info = { width: 3, height: 2, sizeBytes: 99, previewDataUrl: "data:image/png;base64,AA==" };
    const inspect = recordingShell(info);
    expect(await createShellClient(inspect.shell).inspectImage({ path: "/a.png" })).toEqual(info);
    expect(inspect.calls).toEqual([["inspect_image", { path: "/a.png" }]]);

    const reply = { outputPath: "/o/a-pictaro.png", outputBytes: 10, vectorPaths: null, previewDataUrl: "data:x" };
    const convert = recordingShell(reply);
    const got = await createShellClient(convert.shell).convertImage({
      inputPath: "/a.png",
      outputDir: "/o",
      options: OPTIONS,
    });
    // A reply without the preview's size and error still counts, with nothing known of them.
    expect(got).toEqual({
      ...reply,
      previewError: "",
      previewWidth: 0,
      previewHeight: 0,
      outputWidth: 0,
      outputHeight: 0,
    });
    expect(convert.calls).toEqual([["convert_image", { inputPath: "/a.png", outputDir: "/o", options: OPTIONS }]]);

    const full = { ...reply, previewDataUrl: "", previewError: "Too large to preview: 346,869 paths, 193 MB" };
    const withJob = recordingShell({
      ...full,
      previewWidth: 0,
      previewHeight: 0,
      outputWidth: 5000,
      outputHeight: 4000,
    });
    const big = await createShellClient(withJob.shell).convertImage({
      inputPath: "/a.png",
      outputDir: "/o",
      options: OPTIONS,
      jobId: "job-1",
    });
    expect([big.previewError, big.outputWidth, big.outputHeight]).toEqual([full.previewError, 5000, 4000]);
    expect(withJob.calls[0]![1]).toMatchObject({ jobId: "job-1" });
  });

  const progressReplies: [unknown, unknown][] = [
    [
      { stage: "fitting", percent: 42.5 },
      { stage: "fitting", percent: 42.5 },
    ],
    [
      { stage: "decoding", percent: null },
      { stage: "decoding", percent: null },
    ],
    [
      { stage: "clustering", percent: 140 },
      { stage: "clustering", percent: 100 },
    ],
    [{ stage: "melting", percent: 1 }, null],
    ["done", null],
  ];
  it.each(progressReplies)("reads the progress reply %j", async (reply, expected) => {
    const { shell, calls } = recordingShell(reply);
    const asked = createShellClient(shell).jobProgress("job-7");
    if (expected === null) await expect(asked).rejects.toThrow("Unexpected reply from job_progress.");
    else expect(await asked).toEqual(expected);
    expect(calls).toEqual([["job_progress", { jobId: "job-7" }]]);
  });

  it("asks for a region drawing and refuses a reply that is not a picture", async () => {
    const good = recordingShell({ dataUrl: "data:image/png;base64,AA==", width: 800, height: 600 });
    const region = { x: 10.5, y: 0, width: 200, height: 150 };
    expect(await createShellClient(good.shell).renderPreview({ path: "/o/a.svg", maxSide: 800, region })).toEqual({
      dataUrl: "data:image/png;base64,AA==",
      width: 800,
      height: 600,
    });
    expect(good.calls).toEqual([["render_preview", { path: "/o/a.svg", maxSide: 800, region }]]);
    const bad = recordingShell({ dataUrl: "<svg/>", width: 1, height: 1 });
    await expect(createShellClient(bad.shell).renderPreview({ path: "/o/a.svg", maxSide: 8 })).rejects.toThrow(
      "Unexpected reply from render_preview.",
    );
  });

  it("sends exactly the eleven option keys, with texts and numbers, whatever the caller's record holds", async () => {
    const { shell, calls } = recordingShell({
      outputPath: "/o/a.svg",
      outputBytes: 1,
      vectorPaths: 2,
      previewDataUrl: "d",
    });
    const loose = { ...OPTIONS, format: "svg" as const, preview: true, outputDir: "/elsewhere" };
    await createShellClient(shell).convertImage({ inputPath: "/a.png", outputDir: "/o", options: loose });
    const sent = calls[0]![1].options as Record<string, unknown>;
    expect(Object.keys(sent).sort()).toEqual([
      "colorMode",
      "colorPrecision",
      "colors",
      "format",
      "jpegQuality",
      "maxDimension",
      "metadata",
      "preset",
      "speckle",
      "svgStyle",
      "traceResolution",
    ]);
    expect(Object.values(sent).map((v) => typeof v)).toEqual([
      "string",
      "string",
      "string",
      "number",
      "number",
      "number",
      "number",
      "string",
      "string",
      "number",
      "string",
    ]);
  });

  it("treats a missing vectorPaths as null", async () => {
    const { shell } = recordingShell({ outputPath: "/o/a.png", outputBytes: 10, previewDataUrl: "d" });
    const got = await createShellClient(shell).convertImage({ inputPath: "/a.png", outputDir: "/o", options: OPTIONS });
    expect(got.vectorPaths).toBeNull();
  });

  it("keeps the working size auto chose for the bounds, and refuses a malformed one", async () => {
    const boundedTrace = { width: 1024, height: 576, maxPaths: 50000, bytesPerSourceByte: 4 };
    const reply = { outputPath: "/o/a.svg", outputBytes: 10, vectorPaths: 3, boundedTrace, previewDataUrl: "d" };
    const args = { inputPath: "/a.png", outputDir: "/o", options: OPTIONS };
    const got = await createShellClient(recordingShell(reply).shell).convertImage(args);
    expect(got.boundedTrace).toEqual(boundedTrace);
    const broken = { ...reply, boundedTrace: { width: 1024 } };
    await expect(createShellClient(recordingShell(broken).shell).convertImage(args)).rejects.toEqual(
      new Error("Unexpected reply from convert_image."),
    );
  });

  const malformed: [string, unknown][] = [
    ["null", null],
    ["a string", "ok"],
    ["a missing width", { height: 1, sizeBytes: 1, previewDataUrl: "d" }],
    ["a fractional size", { width: 1, height: 1, sizeBytes: 1.5, previewDataUrl: "d" }],
    ["a numeric preview", { width: 1, height: 1, sizeBytes: 1, previewDataUrl: 5 }],
  ];
  it.each(malformed)("rejects an inspect reply with %s", async (_label, reply) => {
    const { shell } = recordingShell(reply);
    await expect(createShellClient(shell).inspectImage({ path: "/a.png" })).rejects.toEqual(
      new Error("Unexpected reply from inspect_image."),
    );
  });

  it("rejects a convert reply without an output path", async () => {
    const { shell } = recordingShell({ outputBytes: 1, vectorPaths: null, previewDataUrl: "d" });
    await expect(
      createShellClient(shell).convertImage({ inputPath: "/a.png", outputDir: "/o", options: OPTIONS }),
    ).rejects.toEqual(new Error("Unexpected reply from convert_image."));
  });

  it("passes the command's message through unchanged, as an Error", async () => {
    const { shell } = recordingShell("File is over the 200 MB safety limit.", true);
    const failure = createShellClient(shell).inspectImage({ path: "/a.png" });
    await expect(failure).rejects.toBeInstanceOf(Error);
    expect(await failure.catch(messageOf)).toBe("File is over the 200 MB safety limit.");
  });

  it("turns every kind of shell refusal into an Error with the shell's message", async () => {
    const refusing: PictaroShell = {
      present: true,
      invoke: () => Promise.reject("command `x` is not allowed"),
      openDialog: () => Promise.reject("dialog `save` is not allowed"),
      onDragDrop: () => Promise.reject(new Error("no events")),
    };
    const client = createShellClient(refusing);
    await expect(client.convertImage({ inputPath: "/a.png", outputDir: "/o", options: OPTIONS })).rejects.toEqual(
      new Error("command `x` is not allowed"),
    );
    await expect(client.openDialog({})).rejects.toEqual(new Error("dialog `save` is not allowed"));
    await expect(client.onDragDrop(() => undefined)).rejects.toEqual(new Error("no events"));
  });

  const reasons: [unknown, string][] = [
    ["plain", "plain"],
    [new Error("boom"), "boom"],
    [{ code: 1 }, '{"code":1}'],
    [undefined, "undefined"],
  ];
  it.each(reasons)("turns the rejection %s into text", (reason, text) => {
    expect(messageOf(reason)).toBe(text);
  });

  it("refuses everything outside the shell", async () => {
    const client = createShellClient(null);
    expect(client.inShell).toBe(false);
    const outside = new Error("The desktop shell is not available.");
    await expect(client.inspectImage({ path: "/a.png" })).rejects.toEqual(outside);
    await expect(client.onDragDrop(() => undefined)).rejects.toEqual(outside);
  });

  it("forwards only well-formed drag events, with string paths", async () => {
    const { shell, fire } = recordingShell(null);
    const seen: DragDropEvent[] = [];
    await createShellClient(shell).onDragDrop((e) => seen.push(e));
    fire({ type: "drop", paths: ["/a.png", 7] });
    fire({ type: "hover", paths: [] });
    fire({ type: "over" });
    expect(seen).toEqual([
      { type: "drop", paths: ["/a.png"] },
      { type: "over", paths: [] },
    ]);
  });

  it("keeps only path texts from a dialog answer", async () => {
    const { shell } = recordingShell(["/a.png", 3, "/b.png"]);
    expect(await createShellClient(shell).openDialog({})).toEqual(["/a.png", "/b.png"]);
  });
});
