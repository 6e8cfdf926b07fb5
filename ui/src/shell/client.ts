// The page's client for the desktop shell: typed requests and replies for the two commands, the
// open dialog and drag-and-drop. Replies are checked before the workspace sees them, so a
// malformed answer becomes a message on the entry instead of a broken view. Every failure leaves
// this module as an Error whose message is the text for the user; the shell itself rejects with
// the bare message.
import { findShell, type PictaroShell } from "./bridge";
import type {
  ConvertArgs,
  ConvertOptions,
  ConvertResult,
  DialogAnswer,
  DragDropEvent,
  FolderListing,
  ImageInfo,
  InspectArgs,
  ListFolderArgs,
  OpenDialogOptions,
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

export function parseConvertResult(reply: unknown): ConvertResult {
  if (
    isObject(reply) &&
    typeof reply.outputPath === "string" &&
    isCount(reply.outputBytes) &&
    (reply.vectorPaths === undefined || reply.vectorPaths === null || isCount(reply.vectorPaths)) &&
    typeof reply.previewDataUrl === "string" &&
    (reply.metadata === undefined || typeof reply.metadata === "string")
  ) {
    const result: ConvertResult = {
      outputPath: reply.outputPath,
      outputBytes: reply.outputBytes,
      vectorPaths: reply.vectorPaths ?? null,
      previewDataUrl: reply.previewDataUrl,
    };
    if (typeof reply.metadata === "string") result.metadata = reply.metadata;
    return result;
  }
  throw new Error("Unexpected reply from convert_image.");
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
    };
  }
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
          ...(args.relativeDir ? { relativeDir: args.relativeDir } : {}),
        }),
      );
      return parseConvertResult(reply);
    },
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
