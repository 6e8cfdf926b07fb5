// The workspace store: holds the state, runs every operation the page offers, and tells its
// listeners after each change so the views redraw. Each change replaces the state object, so a
// view reads it as an external store (useSyncExternalStore). It never touches the DOM, so it is
// driven directly in tests with a scripted shell.
import { messageOf } from "../shell/client";
import type {
  ColorMode,
  DialogAnswer,
  DragDropEvent,
  FolderListing,
  MetadataChoice,
  OpenDialogOptions,
  OutputFormat,
  Preset,
  PreviewArgs,
  RenderedPreview,
  ShellClient,
  SvgStyle,
  TraceResolution,
  Unsubscribe,
} from "../shell/records";
import {
  COLOR_COUNTS,
  COLOR_MODES,
  FORMATS,
  INITIAL_STATE,
  MAX_DIMENSIONS,
  METADATA_CHOICES,
  NOTICES,
  PRESETS,
  SLIDER_RANGES,
  SVG_STYLES,
  TRACE_RESOLUTIONS,
  duplicateNotice,
  finishedNotice,
  optionsOf,
  pendingEntries,
  type FileEntry,
  type View,
  type WorkspaceState,
} from "./model";
import { readSettings, sameSettings, settingsRecord } from "./settings";
import {
  SUPPORTED_EXTENSIONS,
  addedSummary,
  cryptoRandomIndex,
  fileName,
  folderOf,
  isSupportedPath,
  makeEntryId,
  type RandomIndex,
} from "./text";

export const IMAGE_DIALOG: OpenDialogOptions = {
  title: "Choose images",
  multiple: true,
  filters: [{ name: "Images", extensions: [...SUPPORTED_EXTENSIONS] }],
};

export const FOLDER_DIALOG: OpenDialogOptions = {
  title: "Choose destination folder",
  directory: true,
  multiple: false,
};

type Listener = () => void;

// Milliseconds from any fixed start; tests pass their own.
export type Clock = () => number;

const monotonicClock: Clock = () => globalThis.performance.now();

// What the workspace needs of the page around it besides the shell; tests pass their own.
export interface Host {
  // Resolves after about `ms` milliseconds.
  sleep(ms: number): Promise<void>;
  // Whether the user is looking at the window.
  focused(): boolean;
}

const browserHost: Host = {
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  focused: () => typeof document === "undefined" || document.hasFocus(),
};

// How often a running job is asked where it stands.
export const PROGRESS_POLL_MS = 250;
// A batch shorter than this ends under the user's eyes; a longer one is announced when the
// window is not in front.
export const NOTIFY_AFTER_MS = 10_000;
const STOPPED_MESSAGE = "Stopped.";
const KEPT_DRAWINGS = 3;

function clampWhole(value: number, min: number, max: number, fallback: number): number {
  if (!Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

function withoutError(entry: FileEntry): FileEntry {
  const copy: { -readonly [K in keyof FileEntry]: FileEntry[K] } = { ...entry };
  delete copy.error;
  return copy;
}

function withoutProgress(entry: FileEntry): FileEntry {
  const copy: { -readonly [K in keyof FileEntry]: FileEntry[K] } = { ...entry };
  delete copy.progress;
  return copy;
}

export class Workspace {
  private current: WorkspaceState = INITIAL_STATE;
  private readonly listeners = new Set<Listener>();
  // The batch under way, if any. Stop aborts it; the loop reads the signal before each file, so
  // the file being converted finishes (a started job always runs to its end).
  private batch: AbortController | null = null;
  // Exactly the paths in the list, updated before any inspection answers, so that overlapping
  // adds can never insert the same file twice.
  private readonly knownPaths = new Set<string>();
  // The job being converted, which Stop cancels.
  private runningJob: string | null = null;
  private jobCount = 0;
  // Nothing is saved before the saved settings were read: that would overwrite them with defaults.
  private settingsReady = false;
  private saveQueued = false;

  constructor(
    private readonly shell: ShellClient,
    private readonly random: RandomIndex = cryptoRandomIndex,
    private readonly clock: Clock = monotonicClock,
    private readonly host: Host = browserHost,
  ) {}

  // Reads the settings kept from the last run; afterwards every change of them is saved.
  async start(): Promise<void> {
    try {
      const saved = await this.shell.loadSettings();
      if (saved !== null) this.update(readSettings(saved));
    } catch {
      this.update({ notice: NOTICES.settingsDamaged });
    }
    this.settingsReady = true;
  }

  private scheduleSave(): void {
    if (!this.settingsReady || this.saveQueued) return;
    this.saveQueued = true;
    // One write for all the changes of one turn.
    queueMicrotask(() => {
      this.saveQueued = false;
      void this.shell.saveSettings(settingsRecord(this.current));
    });
  }

  get inShell(): boolean {
    return this.shell.inShell;
  }

  get state(): WorkspaceState {
    return this.current;
  }

  // The external-store pair: stable functions, so a view subscribes once.
  readonly getSnapshot = (): WorkspaceState => this.current;

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  knownPathList(): string[] {
    return [...this.knownPaths];
  }

  private update(change: Partial<WorkspaceState>): void {
    const before = this.current;
    this.current = { ...before, ...change };
    if (!sameSettings(before, this.current)) this.scheduleSave();
    for (const listener of [...this.listeners]) listener();
  }

  // Answers arrive later; the entry may have been removed meanwhile, which makes this a no-op.
  private updateEntry(id: string, change: (entry: FileEntry) => FileEntry): void {
    if (!this.current.entries.some((e) => e.id === id)) return;
    this.update({ entries: this.current.entries.map((e) => (e.id === id ? change(e) : e)) });
  }

  // Settings and navigation.

  setView(view: View): void {
    this.update({ view });
  }

  select(id: string): void {
    this.update({ selectedId: id });
  }

  dismissNotice(): void {
    this.update({ notice: null });
  }

  setFormat(format: OutputFormat): void {
    if (FORMATS.includes(format)) this.update({ format });
  }

  // A preset carries its colour mode with it; the colour mode list alone leaves the preset be.
  choosePreset(preset: Preset): void {
    if (!PRESETS.includes(preset)) return;
    this.update({ preset, colorMode: preset === "bw" ? "binary" : "color" });
  }

  setColorMode(colorMode: ColorMode): void {
    if (COLOR_MODES.includes(colorMode)) this.update({ colorMode });
  }

  setSpeckle(value: number): void {
    const { min, max } = SLIDER_RANGES.speckle;
    this.update({ speckle: clampWhole(value, min, max, this.current.speckle) });
  }

  setColorPrecision(value: number): void {
    const { min, max } = SLIDER_RANGES.colorPrecision;
    this.update({ colorPrecision: clampWhole(value, min, max, this.current.colorPrecision) });
  }

  setJpegQuality(value: number): void {
    const { min, max } = SLIDER_RANGES.jpegQuality;
    this.update({ jpegQuality: clampWhole(value, min, max, this.current.jpegQuality) });
  }

  setMaxDimension(value: number): void {
    if (MAX_DIMENSIONS.includes(value)) this.update({ maxDimension: value });
  }

  setColors(value: number): void {
    if (COLOR_COUNTS.includes(value)) this.update({ colors: value });
  }

  setTraceResolution(value: TraceResolution): void {
    if (TRACE_RESOLUTIONS.includes(value)) this.update({ traceResolution: value });
  }

  setSvgStyle(value: SvgStyle): void {
    if (SVG_STYLES.includes(value)) this.update({ svgStyle: value });
  }

  setMetadata(value: MetadataChoice): void {
    if (METADATA_CHOICES.includes(value)) this.update({ metadata: value });
  }

  // Every conversion setting back to its default; the folder stays.
  resetSettings(): void {
    const d = INITIAL_STATE;
    this.update({
      format: d.format,
      preset: d.preset,
      colorMode: d.colorMode,
      speckle: d.speckle,
      colorPrecision: d.colorPrecision,
      maxDimension: d.maxDimension,
      jpegQuality: d.jpegQuality,
      traceResolution: d.traceResolution,
      svgStyle: d.svgStyle,
      colors: d.colors,
      metadata: d.metadata,
    });
  }

  // Adding files.

  // The pictures of a folder and its sub-folders, or null when the path is not a folder.
  private async listFolder(path: string): Promise<FolderListing | null> {
    try {
      return await this.shell.listFolder({ path, recursive: true });
    } catch {
      return null;
    }
  }

  // A dropped folder brings every picture of its tree, each remembering the sub-folder its
  // result goes to; the notice then counts what came in and what was skipped.
  async addFiles(paths: readonly string[]): Promise<void> {
    let added = 0;
    const duplicates: string[] = [];
    let folders = 0;
    const skipped: string[] = [];
    let skippedCount = 0;
    for (const path of paths) {
      if (typeof path !== "string") continue;
      if (isSupportedPath(path)) {
        if (await this.addFile(path, "", duplicates)) added += 1;
        continue;
      }
      const listing = this.shell.inShell ? await this.listFolder(path) : null;
      if (listing === null) continue;
      folders += 1;
      for (const picture of listing.pictures) {
        if (await this.addFile(picture.path, picture.relativeDir, duplicates)) added += 1;
      }
      skipped.push(...listing.skipped);
      skippedCount += listing.skippedCount;
    }
    if (folders > 0) this.update({ notice: addedSummary(added, skipped, skippedCount) });
    else if (duplicates.length > 0) this.update({ notice: duplicateNotice(duplicates) });
    else this.update({ notice: added === 0 ? NOTICES.nothingAdded : null });
  }

  // Appends and inspects one picture; false when it is not a picture or already in the list
  // (its name then joins `duplicates`).
  private async addFile(path: string, relativeDir: string, duplicates: string[]): Promise<boolean> {
    if (!isSupportedPath(path)) return false;
    if (this.knownPaths.has(path)) {
      duplicates.push(fileName(path));
      return false;
    }
    this.knownPaths.add(path);
    const entry: FileEntry = {
      id: makeEntryId(path, this.random),
      path,
      name: fileName(path),
      status: "ready",
      ...(relativeDir !== "" ? { relativeDir } : {}),
    };
    this.update({
      entries: [...this.current.entries, entry],
      selectedId: this.current.selectedId ?? entry.id,
      lastAddedFolder: folderOf(path) || this.current.lastAddedFolder,
    });
    // One inspection at a time: the next path is looked at only after this answer.
    try {
      const info = await this.shell.inspectImage({ path });
      this.updateEntry(entry.id, (e) => ({ ...e, info }));
    } catch (reason) {
      this.updateEntry(entry.id, (e) => ({ ...e, status: "error", error: messageOf(reason) }));
    }
    return true;
  }

  async browseFiles(): Promise<void> {
    const answer = await this.askShell(IMAGE_DIALOG, this.current.lastAddedFolder, NOTICES.browseOutsideShell);
    if (answer === null) return;
    await this.addFiles(typeof answer === "string" ? [answer] : answer);
  }

  async chooseOutputFolder(): Promise<void> {
    if (this.current.isConverting) return;
    const answer = await this.askShell(FOLDER_DIALOG, this.current.outputDir, NOTICES.folderOutsideShell);
    if (typeof answer === "string" && answer !== "") this.update({ outputDir: answer });
  }

  // The shell's dialog, opened in `from` unless it is empty. Outside the shell there is no
  // dialog and `outsideShell` says so; a refused dialog is treated like a cancelled one.
  private async askShell(dialog: OpenDialogOptions, from: string, outsideShell: string): Promise<DialogAnswer> {
    if (!this.shell.inShell) {
      this.update({ notice: outsideShell });
      return null;
    }
    try {
      return await this.shell.openDialog(from === "" ? dialog : { ...dialog, defaultPath: from });
    } catch {
      return null;
    }
  }

  // Subscribes to the web view's drag-and-drop events; returns the release. A subscription that
  // completes after the release is dropped at once, and no event is handled after it.
  attachDragDrop(): () => void {
    if (!this.shell.inShell) return () => undefined;
    let released = false;
    let unlisten: Unsubscribe | null = null;
    this.shell
      .onDragDrop((event) => {
        if (!released) this.handleDragEvent(event);
      })
      .then(
        (release) => {
          if (released) release();
          else unlisten = release;
        },
        () => undefined, // without the subscription the drop zone still works by clicking
      );
    return () => {
      if (released) return;
      released = true;
      unlisten?.();
      unlisten = null;
    };
  }

  handleDragEvent(event: DragDropEvent): void {
    switch (event.type) {
      case "drop":
        this.update({ isDragActive: false });
        void this.addFiles(event.paths);
        break;
      case "over":
        if (!this.current.isDragActive) this.update({ isDragActive: true });
        break;
      case "enter":
      case "leave":
        if (this.current.isDragActive) this.update({ isDragActive: false });
        break;
    }
  }

  // Managing the list.

  removeFile(id: string): void {
    if (this.current.isConverting) return;
    const entry = this.current.entries.find((e) => e.id === id);
    if (entry === undefined) return;
    this.knownPaths.delete(entry.path);
    const entries = this.current.entries.filter((e) => e.id !== id);
    const selectedId = this.current.selectedId === id ? (entries[0]?.id ?? null) : this.current.selectedId;
    this.update({ entries, selectedId });
  }

  clearFinished(): void {
    if (this.current.isConverting) return;
    for (const e of this.current.entries) if (e.status === "done") this.knownPaths.delete(e.path);
    const entries = this.current.entries.filter((e) => e.status !== "done");
    const kept = entries.some((e) => e.id === this.current.selectedId);
    this.update({ entries, selectedId: kept ? this.current.selectedId : (entries[0]?.id ?? null) });
  }

  // The batch.

  async runBatch(): Promise<void> {
    if (this.current.isConverting) return;
    // Convert without a folder asks for one rather than pointing at the picker.
    if (this.current.outputDir === "" && this.shell.inShell) await this.chooseOutputFolder();
    if (this.current.isConverting) return;
    if (this.current.outputDir === "") {
      this.update({ notice: NOTICES.noFolder });
      return;
    }
    const pending = pendingEntries(this.current);
    if (pending.length === 0) {
      this.update({ notice: NOTICES.nothingPending });
      return;
    }
    const batch = new AbortController();
    this.batch = batch;
    // Fixed for the whole batch; changes made while it runs apply to the next one.
    const options = optionsOf(this.current);
    const outputDir = this.current.outputDir;
    const startedMs = this.clock();
    let converted = 0;
    let failed = 0;
    const progress = (finished: number) => ({ total: pending.length, finished, failed, startedMs, outputDir });
    this.update({ isConverting: true, isStopping: false, notice: null, batch: progress(0) });

    for (const [index, entry] of pending.entries()) {
      if (batch.signal.aborted) break;
      this.update({ selectedId: entry.id });
      this.updateEntry(entry.id, (e) => ({ ...withoutProgress(withoutError(e)), status: "converting" }));
      const outcome = await this.convertOne(entry, outputDir, options);
      if (outcome === "done") converted += 1;
      if (outcome === "error") failed += 1;
      // A stopped file is not done: the bar stays where the batch really got to.
      this.update({ batch: progress(outcome === "stopped" ? index : index + 1) });
    }

    this.batch = null;
    const stopped = batch.signal.aborted;
    this.update({
      isConverting: false,
      isStopping: false,
      confirming: null,
      notice: stopped ? NOTICES.stopped : finishedNotice(converted, failed),
    });
    const tookMs = this.clock() - startedMs;
    if (!stopped && tookMs > NOTIFY_AFTER_MS && !this.host.focused()) {
      void this.shell.notify(
        "Pictaro Pro",
        failed === 0 ? `${converted} converted` : `${converted} converted, ${failed} failed`,
      );
    }
  }

  // Converts one entry, asking the program where it stands while it runs.
  private async convertOne(
    entry: FileEntry,
    outputDir: string,
    options: ReturnType<typeof optionsOf>,
  ): Promise<"done" | "error" | "stopped"> {
    this.jobCount += 1;
    const jobId = `job-${this.jobCount}-${makeEntryId("", this.random).slice(1)}`;
    this.runningJob = jobId;
    const started = this.clock();
    let over = false;
    const poll = async () => {
      while (!over) {
        await this.host.sleep(PROGRESS_POLL_MS);
        if (over) return;
        try {
          const progress = await this.shell.jobProgress(jobId);
          if (!over && progress.stage !== "unknown") this.updateEntry(entry.id, (e) => ({ ...e, progress }));
        } catch {
          return; // a program without progress reports: the spinner alone has to do
        }
      }
    };
    void poll();
    try {
      const result = await this.shell.convertImage({
        inputPath: entry.path,
        outputDir,
        options: { ...options },
        jobId,
        ...(entry.relativeDir !== undefined ? { relativeDir: entry.relativeDir } : {}),
      });
      const outcome = { options: { ...options }, durationMs: this.clock() - started };
      this.updateEntry(entry.id, (e) => ({ ...withoutProgress(e), status: "done", result, outcome }));
      return "done";
    } catch (reason) {
      const message = messageOf(reason);
      if (message === STOPPED_MESSAGE) {
        this.updateEntry(entry.id, (e) => ({ ...withoutError(withoutProgress(e)), status: "stopped" }));
        return "stopped";
      }
      this.updateEntry(entry.id, (e) => ({ ...withoutProgress(e), status: "error", error: message }));
      return "error";
    } finally {
      over = true;
      this.runningJob = null;
    }
  }

  // Stops the batch at once: the file under way is cancelled (nothing of it is written) and the
  // files not started stay queued for the next Convert.
  requestStop(): void {
    if (!this.current.isConverting) return;
    this.batch?.abort();
    // The row says so at once; the program's answer follows within a second and settles it.
    const entries = this.current.entries.map((e) =>
      e.status === "converting" ? { ...withoutProgress(e), status: "stopped" as const } : e,
    );
    this.update({ isStopping: true, confirming: null, entries });
    const job = this.runningJob;
    if (job !== null) void this.shell.cancelJob(job).catch(() => false);
  }

  // Escape and quitting mid-batch ask before acting.
  askStop(): void {
    if (this.current.isConverting && !this.current.isStopping) this.update({ confirming: "stop" });
  }

  requestQuit(): void {
    if (this.current.isConverting) this.update({ confirming: "quit" });
    else void this.shell.quit();
  }

  confirm(): void {
    const asked = this.current.confirming;
    this.update({ confirming: null });
    if (asked === "stop") this.requestStop();
    if (asked === "quit") void this.shell.quit();
  }

  dismissConfirmation(): void {
    if (this.current.confirming !== null) this.update({ confirming: null });
  }

  // Hand-on services for finished work.
  openOutputFolder(): void {
    const folder = this.current.batch?.outputDir ?? this.current.outputDir;
    if (folder !== "") void this.shell.openPath(folder);
  }

  showInFolder(path: string): void {
    void this.shell.showInFolder(path);
  }

  // Whole-picture drawings are kept for the last few files, so opening the compare view again
  // reuses them instead of piling up new copies; drawings of regions are never kept.
  private readonly drawings = new Map<string, Promise<RenderedPreview>>();

  renderPreview(args: PreviewArgs): Promise<RenderedPreview> {
    if (args.region !== undefined) return this.shell.renderPreview(args);
    const key = `${args.maxSide}:${args.path}`;
    const kept = this.drawings.get(key);
    if (kept !== undefined) return kept;
    const drawing = this.shell.renderPreview(args);
    this.drawings.set(key, drawing);
    drawing.catch(() => this.drawings.delete(key));
    while (this.drawings.size > KEPT_DRAWINGS) {
      const oldest = this.drawings.keys().next().value;
      if (oldest === undefined) break;
      this.drawings.delete(oldest);
    }
    return drawing;
  }

  setTitle(title: string): Promise<void> {
    return this.shell.setTitle(title);
  }

  startDrag(path: string): void {
    void this.shell.startDrag(path);
  }
}
