// What a finished conversion came to, as the list and the compare view show it: the output's
// size against the input's, the path count of a trace, the output's dimensions when it was
// shrunk, and how long the file took.
import type { BoundedTrace } from "../shell/records";
import type { FileEntry } from "./model";
import { formatSize } from "./text";
import type { Size } from "./zoom";

// The program's own box fitting: the ratio in double precision, each side rounded with halves
// away from zero and never below one pixel.
export function fitWithin(width: number, height: number, boxWidth: number, boxHeight: number): Size {
  const ratio = Math.min(boxWidth / width, boxHeight / height);
  const side = (v: number) => Math.max(1, Math.sign(v) * Math.round(Math.abs(v)));
  return { width: side(width * ratio), height: side(height * ratio) };
}

// The size the program shrinks a picture to under a maximum dimension, or null when it is left
// as it is (no limit, or both sides within it).
export function limitedSize(width: number, height: number, maxDimension: number): Size | null {
  if (maxDimension <= 0 || (width <= maxDimension && height <= maxDimension)) return null;
  return fitWithin(width, height, maxDimension, maxDimension);
}

// "−72 %", "+310 %", "0 %". A smaller file never reads −100 % unless it is empty.
export function percentChange(before: number, after: number): string | null {
  if (!(before > 0) || !(after >= 0)) return null;
  const exact = ((after - before) / before) * 100;
  let whole = Math.round(Math.abs(exact));
  if (after > 0 && after < before && whole >= 100) whole = 99;
  if (whole === 0) return "0 %";
  return `${after < before ? "−" : "+"}${whole} %`;
}

// "1.20 MB → 340.0 KB, −72 %"
export function sizeChangeText(before: number, after: number): string {
  const sizes = `${formatSize(before)} → ${formatSize(after)}`;
  const change = percentChange(before, after);
  return change === null ? sizes : `${sizes}, ${change}`;
}

// "45 ms", "3.4 s", "2 min 05 s".
export function durationText(ms: number): string {
  if (!Number.isFinite(ms) || ms < 0) return "—";
  const millis = Math.round(ms);
  if (millis < 1000) return `${millis} ms`;
  const tenths = Math.round(ms / 100);
  if (tenths < 600) return `${Math.floor(tenths / 10)}.${tenths % 10} s`;
  const seconds = Math.round(ms / 1000);
  const rest = seconds % 60;
  return `${Math.floor(seconds / 60)} min ${rest < 10 ? "0" : ""}${rest} s`;
}

// "traced at 1024 × 576 to stay within 50,000 paths and 4× the source's size": auto traced
// smaller than the picture to keep the document one that can be opened.
export function boundedTraceText(bounded: BoundedTrace): string {
  const paths = String(bounded.maxPaths).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return (
    `traced at ${bounded.width} × ${bounded.height} to stay within ${paths} paths` +
    ` and ${bounded.bytesPerSourceByte}× the source's size`
  );
}

export function pathCountText(count: number): string {
  return count === 1 ? "1 path" : `${count} paths`;
}

// The parts of an entry's outcome, in reading order; empty while it has no result.
export function outcomeParts(entry: FileEntry): string[] {
  const result = entry.result;
  if (result === undefined) return [];
  const parts = [
    entry.info ? sizeChangeText(entry.info.sizeBytes, result.outputBytes) : formatSize(result.outputBytes),
  ];
  if (result.vectorPaths !== undefined && result.vectorPaths !== null) parts.push(pathCountText(result.vectorPaths));
  if (result.boundedTrace !== undefined) parts.push(boundedTraceText(result.boundedTrace));
  const outcome = entry.outcome;
  if (outcome !== undefined) {
    const shrunk = entry.info ? limitedSize(entry.info.width, entry.info.height, outcome.options.maxDimension) : null;
    if (shrunk !== null) parts.push(`resized to ${shrunk.width} × ${shrunk.height}`);
    parts.push(durationText(outcome.durationMs));
  }
  if (result.metadata !== undefined) parts.push(result.metadata);
  return parts;
}

// The outcome on one line, or null while the entry has no result.
export function outcomeText(entry: FileEntry): string | null {
  const parts = outcomeParts(entry);
  return parts.length === 0 ? null : parts.join(" · ");
}
