// The workspace's state record, its defaults, the values derived from it, and the fixed texts
// of the notice bar. Everything here is plain data: views read it, the store replaces it.
import type {
  ColorMode,
  ConvertOptions,
  ConvertResult,
  ImageInfo,
  MetadataChoice,
  OutputFormat,
  Preset,
  TraceResolution,
} from "../shell/records";
// The program's table of option names, defaults and accepted ranges; a back-end test keeps this
// copy equal to the table the program applies.
import OPTION_TABLE from "./options.json";

export type View = "converter" | "queue";
export type EntryStatus = "ready" | "converting" | "done" | "error";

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
}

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
  readonly metadata: MetadataChoice;
  readonly outputDir: string;
  readonly isConverting: boolean;
  readonly isStopping: boolean;
  readonly isDragActive: boolean;
  readonly notice: string | null;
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
  metadata: OPTION_TABLE.metadata.default as MetadataChoice,
  outputDir: "",
  isConverting: false,
  isStopping: false,
  isDragActive: false,
  notice: null,
};

export const NOTICES = {
  nothingAdded: "No new supported images found. Add PNG, JPG, WebP, BMP, GIF, or TIFF files.",
  browseOutsideShell: "Open the desktop app to select files.",
  folderOutsideShell: "Open the desktop app to choose a folder.",
  noFolder: "Select an output folder before converting.",
  nothingPending: "Add at least one valid image to convert.",
  stopped: "Stopped. Current conversion finished; remaining files were left in the queue.",
  finished: "Batch finished. Check individual results for errors.",
} as const;

export const FORMATS = OPTION_TABLE.format.names as readonly OutputFormat[];
export const PRESETS = OPTION_TABLE.preset.names as readonly Preset[];
export const COLOR_MODES = OPTION_TABLE.colorMode.names as readonly ColorMode[];
export const TRACE_RESOLUTIONS = OPTION_TABLE.traceResolution.names as readonly TraceResolution[];
export const METADATA_CHOICES = OPTION_TABLE.metadata.names as readonly MetadataChoice[];
// The page offers a few sizes and narrower slider ranges than the program accepts: the ends it
// leaves out are rarely wanted and easy to reach by mistake. They stay inside the table's ranges.
export const MAX_DIMENSIONS: readonly number[] = [0, 512, 1024, 2048, 4096];

export const SLIDER_RANGES = {
  speckle: { min: 0, max: 32 },
  colorPrecision: { min: 1, max: 8 },
  jpegQuality: { min: 25, max: 100 },
} as const;

// Entries the next batch converts: inspected, and not converted yet (failed ones are retried).
export function isPending(entry: FileEntry): boolean {
  return entry.info !== undefined && entry.status !== "done";
}

export function readyCount(state: WorkspaceState): number {
  return state.entries.filter(isPending).length;
}

export function doneCount(state: WorkspaceState): number {
  return state.entries.filter((e) => e.status === "done").length;
}

export function currentEntry(state: WorkspaceState): FileEntry | null {
  return state.entries.find((e) => e.id === state.selectedId) ?? state.entries[0] ?? null;
}

// Entries with a result to compare, in list order: the ones the compare view steps through.
function hasResultToCompare(entry: FileEntry): boolean {
  return entry.info !== undefined && entry.result !== undefined && entry.result.previewDataUrl !== "";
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
    metadata: state.metadata,
  };
}

// Whether the primary button can be pressed right now.
export function primaryEnabled(state: WorkspaceState, inShell: boolean): boolean {
  if (state.isConverting) return !state.isStopping;
  return inShell && readyCount(state) > 0;
}
