// The workspace store: holds the state, runs every operation the page offers, and tells its
// listeners after each change so the views redraw. Each change replaces the state object, so a
// view reads it as an external store (useSyncExternalStore). It never touches the DOM, so it is
// driven directly in tests with a scripted shell.
import { messageOf } from "../shell/client";
import type {
  ColorMode,
  DragDropEvent,
  FolderListing,
  MetadataChoice,
  OpenDialogOptions,
  OutputFormat,
  Preset,
  ShellClient,
  TraceResolution,
  Unsubscribe,
} from "../shell/records";
import {
  COLOR_MODES,
  FORMATS,
  INITIAL_STATE,
  MAX_DIMENSIONS,
  METADATA_CHOICES,
  NOTICES,
  PRESETS,
  SLIDER_RANGES,
  TRACE_RESOLUTIONS,
  isPending,
  optionsOf,
  type FileEntry,
  type View,
  type WorkspaceState,
} from "./model";
import {
  SUPPORTED_EXTENSIONS,
  addedSummary,
  cryptoRandomIndex,
  fileName,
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

function clampWhole(value: number, min: number, max: number, fallback: number): number {
  if (!Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

function withoutError(entry: FileEntry): FileEntry {
  const copy: { -readonly [K in keyof FileEntry]: FileEntry[K] } = { ...entry };
  delete copy.error;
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

  constructor(
    private readonly shell: ShellClient,
    private readonly random: RandomIndex = cryptoRandomIndex,
    private readonly clock: Clock = monotonicClock,
  ) {}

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
    this.current = { ...this.current, ...change };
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

  setTraceResolution(value: TraceResolution): void {
    if (TRACE_RESOLUTIONS.includes(value)) this.update({ traceResolution: value });
  }

  setMetadata(value: MetadataChoice): void {
    if (METADATA_CHOICES.includes(value)) this.update({ metadata: value });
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
    let folders = 0;
    const skipped: string[] = [];
    let skippedCount = 0;
    for (const path of paths) {
      if (typeof path !== "string") continue;
      if (isSupportedPath(path)) {
        if (await this.addFile(path, "")) added += 1;
        continue;
      }
      const listing = this.shell.inShell ? await this.listFolder(path) : null;
      if (listing === null) continue;
      folders += 1;
      for (const picture of listing.pictures) {
        if (await this.addFile(picture.path, picture.relativeDir)) added += 1;
      }
      skipped.push(...listing.skipped);
      skippedCount += listing.skippedCount;
    }
    if (folders > 0) this.update({ notice: addedSummary(added, skipped, skippedCount) });
    else this.update({ notice: added === 0 ? NOTICES.nothingAdded : null });
  }

  // Appends and inspects one picture; false when it is already in the list.
  private async addFile(path: string, relativeDir: string): Promise<boolean> {
    if (!isSupportedPath(path) || this.knownPaths.has(path)) return false;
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
    if (!this.shell.inShell) {
      this.update({ notice: NOTICES.browseOutsideShell });
      return;
    }
    let answer;
    try {
      answer = await this.shell.openDialog(IMAGE_DIALOG);
    } catch {
      return; // a refused dialog is treated like a cancelled one
    }
    if (answer === null) return;
    await this.addFiles(typeof answer === "string" ? [answer] : answer);
  }

  async chooseOutputFolder(): Promise<void> {
    if (this.current.isConverting) return;
    if (!this.shell.inShell) {
      this.update({ notice: NOTICES.folderOutsideShell });
      return;
    }
    let answer;
    try {
      answer = await this.shell.openDialog(FOLDER_DIALOG);
    } catch {
      return;
    }
    if (typeof answer === "string" && answer !== "") this.update({ outputDir: answer });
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
    if (this.current.outputDir === "") {
      this.update({ notice: NOTICES.noFolder });
      return;
    }
    const pending = this.current.entries.filter(isPending);
    if (pending.length === 0) {
      this.update({ notice: NOTICES.nothingPending });
      return;
    }
    const batch = new AbortController();
    this.batch = batch;
    this.update({ isConverting: true, isStopping: false, notice: null });
    // Fixed for the whole batch; changes made while it runs apply to the next one.
    const options = optionsOf(this.current);
    const outputDir = this.current.outputDir;

    for (const entry of pending) {
      if (batch.signal.aborted) break;
      this.update({ selectedId: entry.id });
      this.updateEntry(entry.id, (e) => ({ ...withoutError(e), status: "converting" }));
      const started = this.clock();
      try {
        const result = await this.shell.convertImage({
          inputPath: entry.path,
          outputDir,
          options: { ...options },
          ...(entry.relativeDir !== undefined ? { relativeDir: entry.relativeDir } : {}),
        });
        const outcome = { options: { ...options }, durationMs: this.clock() - started };
        this.updateEntry(entry.id, (e) => ({ ...e, status: "done", result, outcome }));
      } catch (reason) {
        this.updateEntry(entry.id, (e) => ({ ...e, status: "error", error: messageOf(reason) }));
      }
    }

    this.batch = null;
    this.update({
      isConverting: false,
      isStopping: false,
      notice: batch.signal.aborted ? NOTICES.stopped : NOTICES.finished,
    });
  }

  requestStop(): void {
    if (!this.current.isConverting) return;
    this.batch?.abort();
    this.update({ isStopping: true });
  }
}
