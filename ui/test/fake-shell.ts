// A scripted shell for driving the workspace without a browser. Every command call waits on a
// gate the test opens, so the order of answers is under the test's control. Failures reject with
// an Error carrying the message, as the real client's do.
import type {
  ConvertArgs,
  ConvertResult,
  DialogAnswer,
  DragDropEvent,
  FolderListing,
  ImageInfo,
  JobProgress,
  ListFolderArgs,
  OpenDialogOptions,
  PreviewArgs,
  RenderedPreview,
  ShellClient,
  Unsubscribe,
} from "../src/shell/records";

// The options a new workspace sends for a PNG: every key with its default.
export const PNG_DEFAULTS = {
  format: "png",
  preset: "poster",
  colorMode: "color",
  speckle: 4,
  colorPrecision: 6,
  maxDimension: 0,
  jpegQuality: 90,
  traceResolution: "auto",
  svgStyle: "compact",
  colors: 0,
  metadata: "strip",
} as const;

export interface Pending<T> {
  readonly args: T;
  resolve(value: unknown): void;
  reject(message: string): void;
}

export function info(width = 10, height = 8, sizeBytes = 1500): ImageInfo {
  return { width, height, sizeBytes, previewDataUrl: "data:image/png;base64,AA==" };
}

export function result(outputPath: string, vectorPaths: number | null = 3): ConvertResult {
  return {
    outputPath,
    outputBytes: 2048,
    vectorPaths,
    previewDataUrl: "data:image/png;base64,AA==",
    previewError: "",
    previewWidth: 10,
    previewHeight: 8,
    outputWidth: 10,
    outputHeight: 8,
  };
}

export class FakeShell implements ShellClient {
  inspects: Pending<string>[] = [];
  converts: Pending<ConvertArgs>[] = [];
  dialogs: OpenDialogOptions[] = [];
  dialogAnswer: DialogAnswer | Error = null;
  dragCallback: ((event: DragDropEvent) => void) | null = null;
  unsubscribed = 0;
  subscribeGate: Pending<null> | null = null;
  subscribeRefusal: string | null = null;
  // When set, commands answer at once instead of waiting for the test.
  autoInspect: ((path: string) => ImageInfo | string) | null = null;
  autoConvert: ((args: ConvertArgs) => ConvertResult | string) | null = null;
  // The folders the shell knows, by path; any other path is not a folder.
  folders = new Map<string, FolderListing>();
  listed: ListFolderArgs[] = [];

  // Calls to the window's services, in order, as [name, ...arguments].
  services: unknown[][] = [];
  cancelled: string[] = [];
  // What job_progress answers; it rejects when null.
  progress: JobProgress | null = { stage: "fitting", percent: 40 };
  progressAsked: string[] = [];
  // What load_settings answers: a record, null, or an Error for a damaged file.
  savedSettings: Record<string, unknown> | null | Error = null;

  constructor(readonly inShell = true) {}

  cancelJob(jobId: string): Promise<boolean> {
    this.cancelled.push(jobId);
    const pending = this.converts.find((c) => c.args.jobId === jobId);
    // As the program does: the job under way ends with "Stopped." (the test may still answer first).
    queueMicrotask(() => pending?.reject("Stopped."));
    return Promise.resolve(pending !== undefined);
  }

  jobProgress(jobId: string): Promise<JobProgress> {
    this.progressAsked.push(jobId);
    return this.progress === null ? Promise.reject(new Error("unknown command")) : Promise.resolve(this.progress);
  }

  renderPreview(args: PreviewArgs): Promise<RenderedPreview> {
    this.services.push(["renderPreview", args]);
    return Promise.resolve({ dataUrl: "data:image/png;base64,AA==", width: args.maxSide, height: args.maxSide });
  }

  private service(name: string, ...args: unknown[]): Promise<void> {
    this.services.push([name, ...args]);
    return Promise.resolve();
  }

  openPath(path: string) {
    return this.service("openPath", path);
  }
  showInFolder(path: string) {
    return this.service("showInFolder", path);
  }
  notify(title: string, body: string) {
    return this.service("notify", title, body);
  }
  startDrag(path: string) {
    return this.service("startDrag", path);
  }
  setTitle(title: string) {
    return this.service("setTitle", title);
  }
  quit() {
    return this.service("quit");
  }
  saveSettings(settings: Record<string, unknown>) {
    this.savedSettings = settings;
    return this.service("saveSettings", settings);
  }
  loadSettings(): Promise<Record<string, unknown> | null> {
    const saved = this.savedSettings;
    return saved instanceof Error ? Promise.reject(saved) : Promise.resolve(saved);
  }

  inspectImage({ path }: { path: string }): Promise<ImageInfo> {
    if (this.autoInspect) {
      const answer = this.autoInspect(path);
      return typeof answer === "string" ? Promise.reject(new Error(answer)) : Promise.resolve(answer);
    }
    return new Promise((resolve, reject) => {
      this.inspects.push({ args: path, resolve: (v) => resolve(v as ImageInfo), reject: (m) => reject(new Error(m)) });
    });
  }

  convertImage(args: ConvertArgs): Promise<ConvertResult> {
    if (this.autoConvert) {
      const answer = this.autoConvert(args);
      return typeof answer === "string" ? Promise.reject(new Error(answer)) : Promise.resolve(answer);
    }
    return new Promise((resolve, reject) => {
      this.converts.push({ args, resolve: (v) => resolve(v as ConvertResult), reject: (m) => reject(new Error(m)) });
    });
  }

  listFolder(args: ListFolderArgs): Promise<FolderListing> {
    this.listed.push(args);
    const listing = this.folders.get(args.path);
    return listing === undefined ? Promise.reject(new Error(`Not a folder: ${args.path}`)) : Promise.resolve(listing);
  }

  openDialog(options: OpenDialogOptions): Promise<DialogAnswer> {
    this.dialogs.push(options);
    const answer = this.dialogAnswer;
    return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
  }

  onDragDrop(callback: (event: DragDropEvent) => void): Promise<Unsubscribe> {
    if (this.subscribeRefusal !== null) return Promise.reject(new Error(this.subscribeRefusal));
    this.dragCallback = callback;
    const release = () => {
      this.unsubscribed += 1;
    };
    if (this.subscribeGate === null) return Promise.resolve(release);
    return new Promise((resolve) => {
      this.subscribeGate = { args: null, resolve: () => resolve(release), reject: () => undefined };
    });
  }
}

// Lets every queued promise continuation run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}
