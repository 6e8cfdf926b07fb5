// The page's texts about files, restated for the small files these tests write.
import { statSync } from "node:fs";

// A file's size as the page writes it.
export function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  const tenths = Math.floor((bytes * 10 + 512) / 1024);
  return `${Math.floor(tenths / 10)}.${tenths % 10} KB`;
}

// The outcome the page shows for a converted file, read from the files themselves: the sizes
// before and after and the change between them, `detail` where there is one (the paths traced,
// the size the picture was shrunk to), then the time it took.
export function outcomePattern(source, output, detail = null) {
  const [before, after] = [statSync(source).size, statSync(output).size];
  const change = Math.round((Math.abs(after - before) / before) * 100);
  const sign = change === 0 ? "" : after < before ? "−" : "+";
  const text = `${sizeText(before)} → ${sizeText(after)}, ${sign}${change} %${detail ? ` · ${detail}` : ""} · `;
  return new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(\\d+ ms|\\d+\\.\\d s)$`);
}
