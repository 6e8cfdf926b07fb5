// The workspace's state record, its defaults, the values derived from it, and the fixed texts
// of the notice bar. Everything here is plain data: views read it, the store replaces it.
import type {
  ColorMode,
  ConvertOptions,
  ConvertResult,
  ImageInfo,
  JobProgress,
  MetadataChoice,
  OutputFormat,
  Preset,
  SvgStyle,
  TraceResolution,
} from "../shell/records";
// The program's table of option names, defaults and accepted ranges; a back-end test keeps this
// copy equal to the table the program applies.
import OPTION_TABLE from "./options.json";
import { folderOf } from "./text";

export type View = "converter" | "queue";
// "stopped": the user stopped the batch while this file was being converted; nothing was written
// and the file waits for the next batch like one that was never started.
export type EntryStatus = "ready" | "converting" | "done" | "error" | "stopped";

// How a successful conversion was made: the batch's settings and the time the call took, as the
// page measured it. The result record itself carries neither.
export interface ConvertOutcome {
  readonly options: ConvertOptions;
  readonly durationMs: number;
}

export interface FileEntry {
  readonly id: string;
  readonly path: string;
  readonly name: string;
  // The sub-folder of the output folder its result goes to, for pictures added from a folder.
  readonly relativeDir?: string;
  readonly status: EntryStatus;
  readonly info?: ImageInfo;
  readonly result?: ConvertResult;
  readonly outcome?: ConvertOutcome;
  readonly error?: string;
  // Where the conversion under way stands, as the program last said.
  readonly progress?: JobProgress;
}

// The batch under way, or the one that ended last: how many files it took, how many are over,
// and when it started (clock milliseconds).
export interface BatchState {
  readonly total: number;
  readonly finished: number;
  readonly failed: number;
  readonly startedMs: number;
  readonly outputDir: string;
}

// A question the page asks before doing something that cannot be taken back.
export type Confirmation = "stop" | "quit";

export interface WorkspaceState {
  readonly view: View;
  readonly entries: readonly FileEntry[];
  readonly selectedId: string | null;
  readonly format: OutputFormat;
  readonly preset: Preset;
  readonly colorMode: ColorMode;
  readonly speckle: number;
  readonly colorPrecision: number;
  readonly maxDimension: number;
  readonly jpegQuality: number;
  readonly traceResolution: TraceResolution;
  readonly svgStyle: SvgStyle;
  readonly colors: number;
  readonly metadata: MetadataChoice;
  readonly outputDir: string;
  readonly isConverting: boolean;
  readonly isStopping: boolean;
  readonly isDragActive: boolean;
  readonly notice: string | null;
  readonly batch: BatchState | null;
  // The folder of the files added last: the image dialog opens there.
  readonly lastAddedFolder: string;
  readonly confirming: Confirmation | null;
}

export const INITIAL_STATE: WorkspaceState = {
  view: "converter",
  entries: [],
  selectedId: null,
  format: OPTION_TABLE.format.default as OutputFormat,
  preset: OPTION_TABLE.preset.default as Preset,
  colorMode: OPTION_TABLE.colorMode.default as ColorMode,
  speckle: OPTION_TABLE.speckle.default,
  colorPrecision: OPTION_TABLE.colorPrecision.default,
  maxDimension: OPTION_TABLE.maxDimension.default,
  jpegQuality: OPTION_TABLE.jpegQuality.default,
  traceResolution: OPTION_TABLE.traceResolution.default as TraceResolution,
  svgStyle: OPTION_TABLE.svgStyle.default as SvgStyle,
  colors: OPTION_TABLE.colors.default,
  metadata: OPTION_TABLE.metadata.default as MetadataChoice,
  outputDir: "",
  isConverting: false,
  isStopping: false,
  isDragActive: false,
  notice: null,
  batch: null,
  lastAddedFolder: "",
  confirming: null,
};

export const NOTICES = {
  nothingAdded: "No new supported images found. Add PNG, JPG, WebP, BMP, GIF, TIFF, HEIC, AVIF or JPEG XL files.",
  browseOutsideShell: "Open the desktop app to select files.",
  folderOutsideShell: "Open the desktop app to choose a folder.",
  noFolder: "Select an output folder before converting.",
  nothingPending: "Add at least one valid image to convert.",
  stopped: "Stopped. Nothing was written for the stopped file; the remaining files stay in the queue.",
  settingsDamaged: "Your saved settings could not be read, so the defaults are used.",
} as const;

// "Already in the list: photo.jpg", "Already in the list: a.png, b.png".
export function duplicateNotice(names: readonly string[]): string {
  return `Already in the list: ${names.join(", ")}`;
}

// The end-of-batch line: what came of it, and a pointer to the failures only when there are some.
export function finishedNotice(converted: number, failed: number): string {
  const done = `${converted} converted`;
  if (failed === 0) return `Batch finished: ${done}.`;
  return `Batch finished: ${done}, ${failed} failed. The marked files say why.`;
}

export const FORMATS = OPTION_TABLE.format.names as readonly OutputFormat[];
export const PRESETS = OPTION_TABLE.preset.names as readonly Preset[];
export const COLOR_MODES = OPTION_TABLE.colorMode.names as readonly ColorMode[];
export const TRACE_RESOLUTIONS = OPTION_TABLE.traceResolution.names as readonly TraceResolution[];
export const SVG_STYLES = OPTION_TABLE.svgStyle.names as readonly SvgStyle[];
export const METADATA_CHOICES = OPTION_TABLE.metadata.names as readonly MetadataChoice[];
// The page offers a few sizes and narrower slider ranges than the program accepts: the ends it
// leaves out are rarely wanted and easy to reach by mistake. They stay inside the table's ranges.
export const MAX_DIMENSIONS: readonly number[] = [0, 512, 1024, 2048, 4096];
// Colour counts offered for a colour trace; 0 keeps every colour.
export const COLOR_COUNTS: readonly number[] = [0, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64];

export const SLIDER_RANGES = {
  speckle: { min: 0, max: 32 },
  colorPrecision: { min: 1, max: 8 },
  jpegQuality: { min: 25, max: 100 },
} as const;

function sameOptions(a: ConvertOptions, b: ConvertOptions): boolean {
  return (Object.keys(a) as (keyof ConvertOptions)[]).every((key) => a[key] === b[key]);
}

// Entries the next batch converts: inspected, and either not converted yet (failed and stopped
// ones are tried again) or converted with other settings than the ones chosen now.
export function isPending(entry: FileEntry, options: ConvertOptions): boolean {
  if (entry.info === undefined) return false;
  if (entry.status !== "done") return true;
  return entry.outcome !== undefined && !sameOptions(entry.outcome.options, options);
}

export function pendingEntries(state: WorkspaceState): FileEntry[] {
  const options = optionsOf(state);
  return state.entries.filter((e) => isPending(e, options));
}

export function readyCount(state: WorkspaceState): number {
  return pendingEntries(state).length;
}

export function doneCount(state: WorkspaceState): number {
  return state.entries.filter((e) => e.status === "done").length;
}

export function currentEntry(state: WorkspaceState): FileEntry | null {
  return state.entries.find((e) => e.id === state.selectedId) ?? state.entries[0] ?? null;
}

// Entries with a result to compare, in list order: the ones the compare view steps through.
// A result too large to draw still opens the view, which then says so in the result's place.
function hasResultToCompare(entry: FileEntry): boolean {
  return entry.info !== undefined && entry.result !== undefined;
}

export function convertedEntries(state: WorkspaceState): FileEntry[] {
  return state.entries.filter(hasResultToCompare);
}

// The nearest entry with a result before (-1) or after (1) the given one in list order; the given
// one need not have a result itself.
export function neighbourOf(state: WorkspaceState, id: string, direction: 1 | -1): FileEntry | null {
  const at = state.entries.findIndex((e) => e.id === id);
  if (at < 0) return null;
  for (let i = at + direction; i >= 0 && i < state.entries.length; i += direction) {
    const entry = state.entries[i];
    if (entry !== undefined && hasResultToCompare(entry)) return entry;
  }
  return null;
}

export function isVectorMode(state: WorkspaceState): boolean {
  return state.format === "svg";
}

export function optionsOf(state: WorkspaceState): ConvertOptions {
  return {
    format: state.format,
    preset: state.preset,
    colorMode: state.colorMode,
    speckle: state.speckle,
    colorPrecision: state.colorPrecision,
    maxDimension: state.maxDimension,
    jpegQuality: state.jpegQuality,
    traceResolution: state.traceResolution,
    svgStyle: state.svgStyle,
    colors: state.colors,
    metadata: state.metadata,
  };
}

// Whether the primary button can be pressed right now.
// The batch's share done, 0 to 1: finished files, plus the running file's own share when the
// program reports one.
export function batchFraction(state: WorkspaceState): number {
  const batch = state.batch;
  if (batch === null || batch.total === 0) return 0;
  const running = state.entries.find((e) => e.status === "converting");
  const partial = (running?.progress?.percent ?? 0) / 100;
  return Math.min(1, (batch.finished + (state.isConverting ? partial : 0)) / batch.total);
}

// Milliseconds left at the pace so far, or null until there is a pace to go by.
export function batchTimeLeftMs(state: WorkspaceState, nowMs: number): number | null {
  const batch = state.batch;
  const fraction = batchFraction(state);
  if (batch === null || !state.isConverting || fraction <= 0.01) return null;
  const elapsed = nowMs - batch.startedMs;
  return (elapsed / fraction) * (1 - fraction);
}

// Two files of one name from different folders show their folders.
export function folderHint(entry: FileEntry, entries: readonly FileEntry[]): string | null {
  const twin = entries.some((e) => e.id !== entry.id && e.name === entry.name);
  if (!twin) return null;
  const folder = folderOf(entry.path);
  return folder === "" ? null : folder;
}

export function primaryEnabled(state: WorkspaceState, inShell: boolean): boolean {
  if (state.isConverting) return !state.isStopping;
  return inShell && readyCount(state) > 0;
}
