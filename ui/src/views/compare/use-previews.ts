// The pictures of the compare view, all drawn by the program: the source at screen size, the
// result's preview from its conversion, and for either side the part in view drawn again when
// the zoom goes past what the base shows sharply. Only the newest drawing of each kind is held;
// everything goes when the view closes.
import { useEffect, useState } from "preact/hooks";
import type { PreviewArgs, RenderedPreview } from "../../shell/records";
import { detailRequest, screenSide, type DetailRequest } from "../../state/detail";
import type { Camera, Size } from "../../state/zoom";

export type Render = (args: PreviewArgs) => Promise<RenderedPreview>;

// Camera moves come many times a second; a new drawing is asked for once they pause.
const SETTLE_MS = 180;

export interface Detail {
  readonly src: string;
  readonly source: DetailRequest["source"];
}

// The source drawn to fill the screen; the inspection's small preview until it arrives.
export function useSourcePreview(render: Render, path: string, view: Size): RenderedPreview | null {
  const [drawn, setDrawn] = useState<RenderedPreview | null>(null);
  const known = view.width > 0 && view.height > 0;
  const side = known ? screenSide(view, globalThis.devicePixelRatio || 1) : 0;
  useEffect(() => {
    if (!known) return undefined;
    let live = true;
    render({ path, maxSide: side }).then(
      (preview) => live && setDrawn(preview),
      () => undefined, // the inspection's preview stays
    );
    return () => {
      live = false;
      setDrawn(null);
    };
  }, [path, known]);
  return drawn;
}

// The part in view drawn again at the zoom shown, or null while the base is sharp enough.
export function useDetail(
  render: Render,
  path: string | null,
  picture: Size,
  own: Size,
  base: Size,
  camera: Camera,
  view: Size,
  enlarge: boolean,
): Detail | null {
  const [detail, setDetail] = useState<Detail | null>(null);
  const request =
    path === null ? null : detailRequest(picture, own, base, camera, view, globalThis.devicePixelRatio || 1, enlarge);
  const key = request === null ? "" : JSON.stringify(request);
  useEffect(() => {
    if (request === null || path === null) {
      setDetail(null);
      return undefined;
    }
    let live = true;
    const timer = setTimeout(() => {
      render({ path, maxSide: request.maxSide, region: request.region }).then(
        (preview) => live && setDetail({ src: preview.dataUrl, source: request.source }),
        () => undefined, // the base stays, stretched
      );
    }, SETTLE_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [key, path]);
  // While the camera moves the last drawing stays, placed by its source region, until the next.
  return request === null ? null : detail;
}

// Forgets every drawing when the view closes, so their memory can go at once.
export function useRelease(): void {
  useEffect(
    () => () => {
      for (const image of document.querySelectorAll<HTMLImageElement>(".compare-overlay img")) image.src = "";
    },
    [],
  );
}
