// The part of the workspace kept between starts: the folder, the format and every setting, and
// where files were added from last. The saved record is read back field by field: a value that
// is missing or out of range keeps its default, so an old or hand-edited file never breaks the page.
import type { ColorMode, MetadataChoice, OutputFormat, Preset, SvgStyle, TraceResolution } from "../shell/records";
import {
  COLOR_COUNTS,
  COLOR_MODES,
  FORMATS,
  MAX_DIMENSIONS,
  METADATA_CHOICES,
  optionsOf,
  PRESETS,
  SLIDER_RANGES,
  SVG_STYLES,
  TRACE_RESOLUTIONS,
  type WorkspaceState,
} from "./model";

export const SETTINGS_VERSION = 1;

export type SavedSettings = Pick<
  WorkspaceState,
  | "outputDir"
  | "format"
  | "preset"
  | "colorMode"
  | "speckle"
  | "colorPrecision"
  | "maxDimension"
  | "jpegQuality"
  | "traceResolution"
  | "svgStyle"
  | "colors"
  | "metadata"
  | "lastAddedFolder"
>;

// The record keeps the conversion options in their own order, between the folder to write to and
// the folder files were added from last.
export function settingsRecord(state: WorkspaceState): Record<string, unknown> {
  return {
    version: SETTINGS_VERSION,
    outputDir: state.outputDir,
    ...optionsOf(state),
    lastAddedFolder: state.lastAddedFolder,
  };
}

// Whether two states would save the same record.
export function sameSettings(a: WorkspaceState, b: WorkspaceState): boolean {
  const left = settingsRecord(a);
  const right = settingsRecord(b);
  return Object.keys(left).every((key) => left[key] === right[key]);
}

function oneOf<T>(value: unknown, names: readonly T[]): T | undefined {
  return names.includes(value as T) ? (value as T) : undefined;
}

function wholeIn(value: unknown, range: { min: number; max: number }): number | undefined {
  return typeof value === "number" && Number.isInteger(value) && value >= range.min && value <= range.max
    ? value
    : undefined;
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

// The saved values that are valid, ready to lay over the defaults.
export function readSettings(saved: Record<string, unknown>): Partial<SavedSettings> {
  const picked: Partial<Record<keyof SavedSettings, unknown>> = {
    outputDir: text(saved.outputDir),
    format: oneOf<OutputFormat>(saved.format, FORMATS),
    preset: oneOf<Preset>(saved.preset, PRESETS),
    colorMode: oneOf<ColorMode>(saved.colorMode, COLOR_MODES),
    speckle: wholeIn(saved.speckle, SLIDER_RANGES.speckle),
    colorPrecision: wholeIn(saved.colorPrecision, SLIDER_RANGES.colorPrecision),
    maxDimension: oneOf<number>(saved.maxDimension, MAX_DIMENSIONS),
    jpegQuality: wholeIn(saved.jpegQuality, SLIDER_RANGES.jpegQuality),
    traceResolution: oneOf<TraceResolution>(saved.traceResolution, TRACE_RESOLUTIONS),
    svgStyle: oneOf<SvgStyle>(saved.svgStyle, SVG_STYLES),
    colors: oneOf<number>(saved.colors, COLOR_COUNTS),
    metadata: oneOf<MetadataChoice>(saved.metadata, METADATA_CHOICES),
    lastAddedFolder: text(saved.lastAddedFolder),
  };
  const valid: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(picked)) if (value !== undefined) valid[key] = value;
  return valid as Partial<SavedSettings>;
}
