// The compare view's camera: how large the picture is drawn and where it sits in a viewport.
// Scales are relative to the source picture's own pixels (1 = one source pixel per CSS pixel),
// so "100 %" means the same thing for the original, a shrunk raster result and a trace. Both
// sides of the view draw with one camera, which is what keeps them in step.

export interface Size {
  readonly width: number;
  readonly height: number;
}

export interface Point {
  readonly x: number;
  readonly y: number;
}

// `x` and `y` place the picture's top-left corner relative to the viewport's.
export interface Camera {
  readonly scale: number;
  readonly x: number;
  readonly y: number;
}

export const MAX_ZOOM = 8;

// The steps the zoom buttons walk; the wheel and pinch move freely between them.
const ZOOM_STOPS = [0.05, 0.1, 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 6, 8];

function usable(size: Size): boolean {
  return size.width > 0 && size.height > 0 && Number.isFinite(size.width) && Number.isFinite(size.height);
}

// The scale that shows the whole picture, never above the zoom limit.
export function fitScale(picture: Size, view: Size): number {
  if (!usable(picture) || !usable(view)) return 1;
  return Math.min(view.width / picture.width, view.height / picture.height, MAX_ZOOM);
}

// Zooming out further than the whole picture shows nothing new; a small picture may still be
// looked at at its own size.
export function minScale(picture: Size, view: Size): number {
  return Math.min(fitScale(picture, view), 1);
}

export function clampScale(scale: number, picture: Size, view: Size): number {
  if (!Number.isFinite(scale)) return fitScale(picture, view);
  return Math.min(MAX_ZOOM, Math.max(minScale(picture, view), scale));
}

// Along each axis a picture narrower than the viewport is centred; a wider one may move only so
// far that it still covers the viewport, so panning never drags it out of sight.
function placeAxis(offset: number, drawn: number, room: number): number {
  if (drawn <= room) return (room - drawn) / 2;
  return Math.min(0, Math.max(room - drawn, offset));
}

export function clampCamera(camera: Camera, picture: Size, view: Size): Camera {
  const scale = clampScale(camera.scale, picture, view);
  return {
    scale,
    x: placeAxis(camera.x, picture.width * scale, view.width),
    y: placeAxis(camera.y, picture.height * scale, view.height),
  };
}

export function fitCamera(picture: Size, view: Size): Camera {
  return clampCamera({ scale: fitScale(picture, view), x: 0, y: 0 }, picture, view);
}

// Zooms to `scale` keeping the picture point under `anchor` (viewport coordinates) where it is.
export function zoomAt(camera: Camera, scale: number, anchor: Point, picture: Size, view: Size): Camera {
  const next = clampScale(scale, picture, view);
  const ratio = next / camera.scale;
  return clampCamera(
    { scale: next, x: anchor.x - (anchor.x - camera.x) * ratio, y: anchor.y - (anchor.y - camera.y) * ratio },
    picture,
    view,
  );
}

export function panBy(camera: Camera, dx: number, dy: number, picture: Size, view: Size): Camera {
  return clampCamera({ scale: camera.scale, x: camera.x + dx, y: camera.y + dy }, picture, view);
}

export function viewCentre(view: Size): Point {
  return { x: view.width / 2, y: view.height / 2 };
}

// The next button stop above (direction 1) or below (direction -1) the current scale. A scale
// within a hair of a stop counts as on it, so one press always moves.
export function stepScale(scale: number, direction: 1 | -1): number {
  if (direction > 0) return ZOOM_STOPS.find((stop) => stop > scale * 1.001) ?? MAX_ZOOM;
  for (let i = ZOOM_STOPS.length - 1; i >= 0; i -= 1) {
    const stop = ZOOM_STOPS[i] ?? 0;
    if (stop < scale / 1.001) return stop;
  }
  return ZOOM_STOPS[0] ?? scale;
}

// Wheel deltas in lines or pages are turned into pixels first, roughly as browsers scroll them.
const DELTA_PIXELS = [1, 16, 400];

// The factor one wheel event zooms by. Touchpad pinches arrive as wheel events with the control
// key set and small deltas, so they get a stronger response than a mouse wheel's notches.
export function wheelFactor(deltaY: number, deltaMode: number, pinch: boolean): number {
  const pixels = deltaY * (DELTA_PIXELS[deltaMode] ?? 1);
  if (!Number.isFinite(pixels)) return 1;
  return Math.exp(-pixels * (pinch ? 0.01 : 0.002));
}

// The zoom readout: "100 %".
export function zoomText(scale: number): string {
  return `${Math.round(scale * 100)} %`;
}

// The divider's place as a share of the viewport's width.
export function clampShare(share: number): number {
  if (!Number.isFinite(share)) return 0.5;
  return Math.min(1, Math.max(0, share));
}
