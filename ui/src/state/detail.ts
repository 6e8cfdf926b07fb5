// Deep zoom in the compare view: the base preview of a side is at most a screen or two wide, so
// past the zoom where its pixels would show, the part in view is drawn again by the program at the
// size it is shown. This module decides when and what to ask for; it knows no DOM.
import type { Region } from "../shell/records";
import type { Camera, Size } from "./zoom";

// The program draws at most this many pixels on a side.
export const MAX_RENDER_SIDE = 4096;
// A base preview is used until it is stretched by more than this.
const STRETCH_LIMIT = 1.25;

export interface DetailRequest {
  // In the side's own pixels (a result may be smaller or larger than the source).
  readonly region: Region;
  readonly maxSide: number;
  // The same part in source pixels, the camera's units: where the drawing goes on screen.
  readonly source: Region;
}

// The screen pixels a preview should have to fill `view` at `pixelRatio`.
export function screenSide(view: Size, pixelRatio: number): number {
  const side = Math.ceil(Math.max(view.width, view.height) * Math.max(1, pixelRatio));
  return Math.min(MAX_RENDER_SIDE, Math.max(256, side));
}

// What to draw again for one side, or null while the base preview is sharp enough. `picture` is
// the source's size (the camera's units), `own` the side's own size, `base` its base preview's.
export function detailRequest(
  picture: Size,
  own: Size,
  base: Size,
  camera: Camera,
  view: Size,
  pixelRatio: number,
  // false for an original: it is never drawn larger than its own pixels, which are what one
  // zooms in to see; the page enlarges them without smoothing.
  enlarge = true,
): DetailRequest | null {
  if (picture.width <= 0 || picture.height <= 0 || own.width <= 0 || own.height <= 0) return null;
  if (base.width <= 0 || view.width <= 0 || view.height <= 0) return null;
  // A side shown no larger than its own pixels gains nothing from a drawing of them when its base
  // already holds every one: the drawing would be the base again, decoded once more.
  if (!enlarge && base.width >= own.width) return null;
  const ratio = Math.max(1, pixelRatio);
  const drawnDevicePixels = picture.width * camera.scale * ratio;
  if (drawnDevicePixels <= base.width * STRETCH_LIMIT) return null;
  // The part of the picture in view, in source pixels, snapped outwards to whole pixels.
  const x0 = Math.max(0, Math.floor(-camera.x / camera.scale));
  const y0 = Math.max(0, Math.floor(-camera.y / camera.scale));
  const x1 = Math.min(picture.width, Math.ceil((view.width - camera.x) / camera.scale));
  const y1 = Math.min(picture.height, Math.ceil((view.height - camera.y) / camera.scale));
  if (x1 <= x0 || y1 <= y0) return null;
  const sx = own.width / picture.width;
  const sy = own.height / picture.height;
  return {
    region: { x: x0 * sx, y: y0 * sy, width: (x1 - x0) * sx, height: (y1 - y0) * sy },
    maxSide: Math.min(MAX_RENDER_SIDE, Math.ceil(Math.max(x1 - x0, y1 - y0) * (enlarge ? camera.scale * ratio : 1))),
    source: { x: x0, y: y0, width: x1 - x0, height: y1 - y0 },
  };
}
