// Small pure helpers for paths, ids and byte counts shown on the page.

export const SUPPORTED_EXTENSIONS = [
  "png",
  "jpg",
  "jpeg",
  "webp",
  "bmp",
  "gif",
  "tif",
  "tiff",
  "heic",
  "heif",
  "avif",
  "jxl",
] as const;

const SUPPORTED_PATH = /\.(png|jpe?g|webp|bmp|gif|tiff?|hei[cf]|avif|jxl)$/i;

// Judges the path text only; whether the file really is a picture is the program's call.
export function isSupportedPath(path: string): boolean {
  return SUPPORTED_PATH.test(path);
}

// The last component, splitting at both separators so Windows and POSIX paths read the same.
export function fileName(path: string): string {
  const parts = path.split(/[\\/]/);
  const last = parts[parts.length - 1] ?? "";
  return last === "" ? path : last;
}

// The folder part of a path ("" when there is none); "/" for a file at the root.
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (cut < 0) return "";
  return cut === 0 ? path.slice(0, 1) : path.slice(0, cut);
}

// "214 pictures added, 3 files skipped: notes.txt, a.doc, b.md, …", the program's own wording for
// what a folder brought in; at most three skipped names are spelled out.
export function addedSummary(added: number, skipped: readonly string[], skippedCount: number): string {
  const pictures = `${added} ${added === 1 ? "picture" : "pictures"} added`;
  if (skippedCount === 0) return pictures;
  const names = skipped.slice(0, 3).join(", ") + (skippedCount > 3 ? ", …" : "");
  return `${pictures}, ${skippedCount} ${skippedCount === 1 ? "file" : "files"} skipped: ${names}`;
}

const ID_ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";

// Returns a whole number in [0, bound). Tests pass a fixed sequence.
export type RandomIndex = (bound: number) => number;

export const cryptoRandomIndex: RandomIndex = (bound) => {
  // Rejection sampling keeps every character equally likely.
  const limit = Math.floor(256 / bound) * bound;
  const byte = new Uint8Array(1);
  for (;;) {
    globalThis.crypto.getRandomValues(byte);
    const value = byte[0] ?? 0;
    if (value < limit) return value % bound;
  }
};

export function makeEntryId(path: string, random: RandomIndex): string {
  let suffix = "";
  for (let i = 0; i < 6; i += 1) suffix += ID_ALPHABET[random(ID_ALPHABET.length)] ?? "0";
  return `${path}:${suffix}`;
}

// Integer arithmetic keeps the rounding exact: halves go upwards.
export function formatSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes) || bytes < 0) return "—";
  const whole = Math.floor(bytes);
  if (whole < 1024) return `${whole} B`;
  if (whole < 1048576) {
    const tenths = Math.floor((whole * 10 + 512) / 1024);
    return `${Math.floor(tenths / 10)}.${tenths % 10} KB`;
  }
  const hundredths = Math.floor((whole * 100 + 524288) / 1048576);
  const rest = hundredths % 100;
  return `${Math.floor(hundredths / 100)}.${rest < 10 ? "0" : ""}${rest} MB`;
}
