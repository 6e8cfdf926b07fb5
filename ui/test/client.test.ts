import { describe, expect, it } from "vitest";
import type { PictaroShell } from "../src/shell/bridge";
import { findShell } from "../src/shell/bridge";
import { createShellClient, messageOf } from "../src/shell/client";
import type { DragDropEvent, OpenDialogOptions } from "../src/shell/records";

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

const OPTIONS = {
  format: "png",
  preset: "poster",
  colorMode: "color",
  speckle: 4,
  colorPrecision: 6,
  maxDimension: 0,
  jpegQuality: 90,
  traceResolution: "auto",
  metadata: "strip",
} as const;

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
    expect(got).toEqual(reply);
    expect(convert.calls).toEqual([["convert_image", { inputPath: "/a.png", outputDir: "/o", options: OPTIONS }]]);
  });

  it("sends exactly the nine option keys, with texts and numbers, whatever the caller's record holds", async () => {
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
      "format",
      "jpegQuality",
      "maxDimension",
      "metadata",
      "preset",
      "speckle",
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
    ]);
  });

  it("treats a missing vectorPaths as null", async () => {
    const { shell } = recordingShell({ outputPath: "/o/a.png", outputBytes: 10, previewDataUrl: "d" });
    const got = await createShellClient(shell).convertImage({ inputPath: "/a.png", outputDir: "/o", options: OPTIONS });
    expect(got.vectorPaths).toBeNull();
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
