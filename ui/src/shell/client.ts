// The page's client for the desktop shell: typed requests and replies for the two commands, the
// open dialog and drag-and-drop. Replies are checked before the workspace sees them, so a
// malformed answer becomes a message on the entry instead of a broken view. Every failure leaves
// this module as an Error whose message is the text for the user; the shell itself rejects with
// the bare message.
import { findShell, type PictaroShell } from "./bridge";
import type {
  BoundedTrace,
  ConvertArgs,
  ConvertOptions,
  ConvertResult,
  DialogAnswer,
  DragDropEvent,
  FolderListing,
  ImageInfo,
  InspectArgs,
  JobProgress,
  JobStage,
  ListFolderArgs,
  OpenDialogOptions,
  PreviewArgs,
  RenderedPreview,
  ShellClient,
  Unsubscribe,
} from "./records";

const OUTSIDE_SHELL = "The desktop shell is not available.";

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isCount(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0;
}

export function parseImageInfo(reply: unknown): ImageInfo {
  if (
    isObject(reply) &&
    isCount(reply.width) &&
    isCount(reply.height) &&
    isCount(reply.sizeBytes) &&
    typeof reply.previewDataUrl === "string"
  ) {
    return {
      width: reply.width,
      height: reply.height,
      sizeBytes: reply.sizeBytes,
      previewDataUrl: reply.previewDataUrl,
    };
  }
  throw new Error("Unexpected reply from inspect_image.");
}

function isBoundedTrace(value: unknown): value is BoundedTrace {
  return (
    isObject(value) &&
    isCount(value.width) &&
    isCount(value.height) &&
    isCount(value.maxPaths) &&
    isCount(value.bytesPerSourceByte)
  );
}

export function parseConvertResult(reply: unknown): ConvertResult {
  if (
    isObject(reply) &&
    typeof reply.outputPath === "string" &&
    isCount(reply.outputBytes) &&
    (reply.vectorPaths === undefined || reply.vectorPaths === null || isCount(reply.vectorPaths)) &&
    (reply.boundedTrace === undefined || isBoundedTrace(reply.boundedTrace)) &&
    typeof reply.previewDataUrl === "string" &&
    (reply.metadata === undefined || typeof reply.metadata === "string")
  ) {
    // The preview's error and the output's size came later: a reply without them still counts.
    const result: ConvertResult = {
      outputPath: reply.outputPath,
      outputBytes: reply.outputBytes,
      vectorPaths: reply.vectorPaths ?? null,
      previewDataUrl: reply.previewDataUrl,
      previewError: typeof reply.previewError === "string" ? reply.previewError : "",
      previewWidth: isCount(reply.previewWidth) ? reply.previewWidth : 0,
      previewHeight: isCount(reply.previewHeight) ? reply.previewHeight : 0,
      outputWidth: isCount(reply.outputWidth) ? reply.outputWidth : 0,
      outputHeight: isCount(reply.outputHeight) ? reply.outputHeight : 0,
    };
    if (reply.boundedTrace !== undefined) result.boundedTrace = reply.boundedTrace;
    if (typeof reply.metadata === "string") result.metadata = reply.metadata;
    return result;
  }
  throw new Error("Unexpected reply from convert_image.");
}

const STAGES: readonly JobStage[] = [
  "queued",
  "decoding",
  "clustering",
  "fitting",
  "encoding",
  "writing",
  "verifying",
  "previewing",
  "done",
  "unknown",
];

export function parseJobProgress(reply: unknown): JobProgress {
  if (isObject(reply) && STAGES.includes(reply.stage as JobStage)) {
    const percent = typeof reply.percent === "number" && Number.isFinite(reply.percent) ? reply.percent : null;
    return {
      stage: reply.stage as JobStage,
      percent: percent === null ? null : Math.min(100, Math.max(0, percent)),
    };
  }
  throw new Error("Unexpected reply from job_progress.");
}

export function parseRenderedPreview(reply: unknown): RenderedPreview {
  if (
    isObject(reply) &&
    typeof reply.dataUrl === "string" &&
    reply.dataUrl.startsWith("data:image/") &&
    isCount(reply.width) &&
    isCount(reply.height)
  ) {
    return { dataUrl: reply.dataUrl, width: reply.width, height: reply.height };
  }
  throw new Error("Unexpected reply from render_preview.");
}

export function parseFolderListing(reply: unknown): FolderListing {
  if (isObject(reply) && Array.isArray(reply.pictures) && Array.isArray(reply.skipped) && isCount(reply.skippedCount)) {
    const pictures = reply.pictures.filter(
      (p): p is { path: string; relativeDir: string } =>
        isObject(p) && typeof p.path === "string" && typeof p.relativeDir === "string",
    );
    const skipped = reply.skipped.filter((s): s is string => typeof s === "string");
    return {
      pictures: pictures.map((p) => ({ path: p.path, relativeDir: p.relativeDir })),
      skipped,
      skippedCount: reply.skippedCount,
    };
  }
  throw new Error("Unexpected reply from list_folder.");
}

export function parseDialogAnswer(reply: unknown): DialogAnswer {
  if (typeof reply === "string") return reply;
  if (Array.isArray(reply)) return reply.filter((p): p is string => typeof p === "string");
  return null;
}

// The text of a failure: an Error's message, the shell's own message string, anything else as
// readable text.
export function messageOf(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  try {
    const text = JSON.stringify(reason);
    return text === undefined ? String(reason) : text;
  } catch {
    return String(reason);
  }
}

// The shell's answer, or an Error carrying the message it rejected with.
async function fromShell<T>(call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (reason) {
    throw reason instanceof Error ? reason : new Error(messageOf(reason));
  }
}

function isDragDropEvent(value: unknown): value is DragDropEvent {
  if (!isObject(value)) return false;
  const kind = value.type;
  return kind === "enter" || kind === "over" || kind === "drop" || kind === "leave";
}

// Exactly the nine keys the command reads, whatever the format, and nothing else: the program
// refuses a record with one of the first seven missing, so none is ever left out for a format
// that ignores it.
export function wireOptions(options: ConvertOptions): ConvertOptions {
  return {
    format: options.format,
    preset: options.preset,
    colorMode: options.colorMode,
    speckle: options.speckle,
    colorPrecision: options.colorPrecision,
    maxDimension: options.maxDimension,
    jpegQuality: options.jpegQuality,
    traceResolution: options.traceResolution,
    svgStyle: options.svgStyle,
    colors: options.colors,
    metadata: options.metadata,
  };
}

export function createShellClient(shell: PictaroShell | null): ShellClient {
  const refuse = (): Promise<never> => Promise.reject(new Error(OUTSIDE_SHELL));
  if (shell === null) {
    return {
      inShell: false,
      inspectImage: refuse,
      convertImage: refuse,
      listFolder: refuse,
      openDialog: refuse,
      onDragDrop: refuse,
      cancelJob: refuse,
      jobProgress: refuse,
      renderPreview: refuse,
      openPath: refuse,
      showInFolder: refuse,
      notify: refuse,
      startDrag: refuse,
      quit: () => Promise.resolve(),
      setTitle: () => Promise.resolve(),
      loadSettings: () => Promise.resolve(null),
      saveSettings: () => Promise.resolve(),
    };
  }
  // A desktop service the shell lacks or that fails does nothing: there is no one to tell.
  const service = async (call: (() => Promise<unknown>) | undefined): Promise<void> => {
    if (call === undefined) return;
    try {
      await call();
    } catch {
      // nothing to show: the desktop could not do it
    }
  };
  return {
    inShell: true,
    async inspectImage(args: InspectArgs): Promise<ImageInfo> {
      return parseImageInfo(await fromShell(() => shell.invoke("inspect_image", { path: args.path })));
    },
    async convertImage(args: ConvertArgs): Promise<ConvertResult> {
      const reply = await fromShell(() =>
        shell.invoke("convert_image", {
          inputPath: args.inputPath,
          outputDir: args.outputDir,
          options: wireOptions(args.options),
          ...(args.jobId === undefined ? {} : { jobId: args.jobId }),
          ...(args.relativeDir ? { relativeDir: args.relativeDir } : {}),
        }),
      );
      return parseConvertResult(reply);
    },
    async cancelJob(jobId: string): Promise<boolean> {
      const reply = await fromShell(() => shell.invoke("cancel_job", { jobId }));
      return isObject(reply) && reply.cancelled === true;
    },
    async jobProgress(jobId: string): Promise<JobProgress> {
      return parseJobProgress(await fromShell(() => shell.invoke("job_progress", { jobId })));
    },
    async renderPreview(args: PreviewArgs): Promise<RenderedPreview> {
      const wire: Record<string, unknown> = { path: args.path, maxSide: args.maxSide };
      if (args.region !== undefined) wire.region = { ...args.region };
      return parseRenderedPreview(await fromShell(() => shell.invoke("render_preview", wire)));
    },
    openPath: (path) => service(shell.openPath?.bind(shell, path)),
    showInFolder: (path) => service(shell.showInFolder?.bind(shell, path)),
    notify: (title, body) => service(shell.notify?.bind(shell, title, body)),
    quit: () => service(shell.quit?.bind(shell)),
    setTitle: (title) => service(shell.setTitle?.bind(shell, title)),
    startDrag: (path) => service(shell.startDrag?.bind(shell, path)),
    async loadSettings(): Promise<Record<string, unknown> | null> {
      const load = shell.loadSettings?.bind(shell);
      if (load === undefined) return null;
      const reply = await fromShell(load);
      return isObject(reply) ? reply : null;
    },
    saveSettings: (settings) => service(shell.saveSettings?.bind(shell, settings)),
    async listFolder(args: ListFolderArgs): Promise<FolderListing> {
      return parseFolderListing(
        await fromShell(() => shell.invoke("list_folder", { path: args.path, recursive: args.recursive })),
      );
    },
    async openDialog(options: OpenDialogOptions): Promise<DialogAnswer> {
      return parseDialogAnswer(await fromShell(() => shell.openDialog(options)));
    },
    async onDragDrop(callback: (event: DragDropEvent) => void): Promise<Unsubscribe> {
      const unlisten = await fromShell(() =>
        shell.onDragDrop((event: unknown) => {
          if (!isDragDropEvent(event)) return;
          const paths = Array.isArray(event.paths) ? event.paths.filter((p): p is string => typeof p === "string") : [];
          callback({ type: event.type, paths });
        }),
      );
      return typeof unlisten === "function" ? unlisten : () => undefined;
    },
  };
}

export function connectToShell(): ShellClient {
  return createShellClient(findShell(typeof window === "undefined" ? undefined : window));
}
