// The texts the views derive from the state: counts with their singular and plural, the line
// under each list entry, the captions under the previews and the queue's cells. Kept out of the
// components so that every rule is checked without a browser.
import type { ConvertResult, JobProgress, JobStage, OutputFormat } from "../shell/records";
import type { EntryStatus, FileEntry } from "./model";
import { formatSize } from "./text";

function counted(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

// Panel 01's count: "1 file added", "0 files added".
export function filesAddedText(count: number): string {
  return counted(count, "file added", "files added");
}

// The summary row of the export panel: "1 image", "0 images".
export function readyText(count: number): string {
  return counted(count, "image", "images");
}

// The primary button while idle; the number is left out when nothing is ready.
export function convertLabel(count: number): string {
  if (count === 0) return "Convert Files";
  return count === 1 ? "Convert 1 File" : `Convert ${count} Files`;
}

// The small line under an entry's name.
export function entryMetaText(entry: FileEntry): string {
  if (entry.info) return `${entry.info.width} × ${entry.info.height} · ${formatSize(entry.info.sizeBytes)}`;
  if (entry.error !== undefined) return "Cannot read file";
  return "Reading image…";
}

function hasVectorPaths(result: ConvertResult | undefined): result is ConvertResult & { vectorPaths: number } {
  return result !== undefined && result.vectorPaths !== undefined && result.vectorPaths !== null;
}

// The caption under the exported result: the path count of a trace, else the file's size.
export function resultCaption(result: ConvertResult | undefined): string {
  return hasVectorPaths(result)
    ? counted(result.vectorPaths, "vector path", "vector paths")
    : formatSize(result?.outputBytes);
}

// The summary row's format: the key in capitals, so "jpeg" reads "JPEG" although its button says "JPG".
export function formatText(format: OutputFormat): string {
  return format.toUpperCase();
}

// The queue's status pill; the stylesheet capitalises the plain status words.
export function queueStatusText(status: EntryStatus): string {
  return status === "converting" ? "Processing" : status;
}

const STAGE_WORDS: Record<JobStage, string> = {
  queued: "Waiting",
  decoding: "Reading",
  clustering: "Finding colours",
  fitting: "Fitting curves",
  encoding: "Encoding",
  writing: "Writing",
  verifying: "Checking",
  previewing: "Drawing preview",
  done: "Finishing",
  unknown: "Converting",
};

// The running file's line: "Fitting curves · 42 %", or the stage alone when it has no steps.
export function progressText(progress: JobProgress | undefined): string {
  if (progress === undefined) return "Converting…";
  const stage = STAGE_WORDS[progress.stage];
  return progress.percent === null ? `${stage}…` : `${stage} · ${Math.floor(progress.percent)} %`;
}

// "2 of 15 files · about 1 min 20 s left".
export function batchText(finished: number, total: number, leftMs: number | null): string {
  const files = `${finished} of ${counted(total, "file", "files")}`;
  if (leftMs === null) return files;
  const seconds = Math.max(1, Math.round(leftMs / 1000));
  const left = seconds < 60 ? `${seconds} s` : `${Math.floor(seconds / 60)} min ${seconds % 60} s`;
  return `${files} · about ${left} left`;
}

// The window title: the batch's share while one runs.
export function windowTitle(percent: number | null): string {
  return percent === null ? "Pictaro Pro" : `${percent} % · Pictaro Pro`;
}

// The queue's last cell: the message of a failure, else where the output went, else a dash.
export function queueOutputText(entry: FileEntry): string {
  const main = entry.error ?? entry.result?.outputPath ?? "—";
  return hasVectorPaths(entry.result) ? `${main} · ${counted(entry.result.vectorPaths, "path", "paths")}` : main;
}

// The queue's last cell's tooltip.
export function queueOutputTitle(entry: FileEntry): string | undefined {
  return entry.error ?? entry.result?.outputPath;
}
