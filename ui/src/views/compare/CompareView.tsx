// The compare view: the original and the result over the whole window, either laid over each
// other with a divider or side by side, zoomed and panned together. Everything it draws comes
// from one entry of the workspace, drawn by the program; its own state (layout, camera, divider)
// lives and dies with it.
import { ChevronLeft, ChevronRight } from "lucide-preact";
import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { convertedEntries, neighbourOf, type WorkspaceState } from "../../state/model";
import { outcomeText } from "../../state/outcome";
import { clampShare, minScale, type Camera, type Size } from "../../state/zoom";
import { CompareToolbar, type Layout } from "./CompareToolbar";
import { localPoint, useCamera } from "./use-camera";
import { useCompareKeys } from "./use-compare-keys";
import { useDetail, useRelease, useSourcePreview, type Detail, type Render } from "./use-previews";

const DIVIDER_KEY_STEP = 0.05;

interface Props {
  state: WorkspaceState;
  entryId: string;
  render: Render;
  onShowInFolder: (path: string) => void;
  onStep: (id: string) => void;
  onClose: () => void;
}

// One side's picture: the base stretched to the camera, and over it the part in view drawn again.
function Picture(props: {
  src: string;
  alt: string;
  picture: Size;
  camera: Camera;
  detail: Detail | null;
  pixelated: boolean;
}) {
  const { camera: c, picture, detail } = props;
  const place = (x: number, y: number, width: number, height: number): JSX.CSSProperties => ({
    width: `${width * c.scale}px`,
    height: `${height * c.scale}px`,
    transform: `translate(${Math.round(c.x + x * c.scale)}px, ${Math.round(c.y + y * c.scale)}px)`,
  });
  return (
    <>
      <img
        class={props.pixelated ? "compare-image pixelated" : "compare-image"}
        src={props.src}
        alt={props.alt}
        draggable={false}
        style={place(0, 0, picture.width, picture.height)}
      />
      {detail !== null && (
        <img
          class={props.pixelated ? "compare-image compare-detail pixelated" : "compare-image compare-detail"}
          src={detail.src}
          alt=""
          draggable={false}
          style={place(detail.source.x, detail.source.y, detail.source.width, detail.source.height)}
        />
      )}
    </>
  );
}

export function CompareView({ state, entryId, render, onShowInFolder, onStep, onClose }: Props) {
  const entry = state.entries.find((e) => e.id === entryId);
  const info = entry?.info;
  const result = entry?.result;
  const picture: Size = { width: info?.width ?? 1, height: info?.height ?? 1 };
  const [layout, setLayout] = useState<Layout>("overlay");
  const [share, setShare] = useState(0.5);
  const cam = useCamera(picture, entryId, layout);
  const { view, shown } = cam;
  useRelease();

  const source = useSourcePreview(render, entry?.path ?? "", view);
  const sourceBase: Size = source ?? { width: Math.min(picture.width, 512), height: 0 };
  const sourceDetail = useDetail(render, entry?.path ?? null, picture, picture, sourceBase, shown, view, false);
  const resultShown = result !== undefined && result.previewDataUrl !== "";
  const own: Size =
    result !== undefined && result.outputWidth > 0
      ? { width: result.outputWidth, height: result.outputHeight }
      : picture;
  const resultBase: Size = { width: result?.previewWidth ?? 0, height: result?.previewHeight ?? 0 };
  const resultPath = resultShown ? result.outputPath : null;
  const resultDetail = useDetail(render, resultPath, picture, own, resultBase, shown, view, true);

  const neighbourBefore = neighbourOf(state, entryId, -1);
  const neighbourAfter = neighbourOf(state, entryId, 1);
  const converted = convertedEntries(state);
  const position = converted.findIndex((e) => e.id === entryId);
  const step = (direction: 1 | -1) => {
    const next = direction > 0 ? neighbourAfter : neighbourBefore;
    if (next !== null) onStep(next.id);
  };
  useCompareKeys(cam.rootRef, onClose, step);

  // Focus moves into the view when it opens; the page behind cannot scroll while it is up.
  useEffect(() => {
    cam.rootRef.current?.focus();
    document.documentElement.classList.add("compare-open");
    return () => document.documentElement.classList.remove("compare-open");
  }, []);

  // The divider follows the pointer across the view; it never pans.
  const viewportRef = cam.viewportRef;
  const divider = {
    onPointerDown: (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
      event.stopPropagation();
      event.currentTarget.setPointerCapture(event.pointerId);
      event.currentTarget.focus();
    },
    onPointerMove: (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
      if (!event.currentTarget.hasPointerCapture(event.pointerId)) return;
      const viewport = viewportRef.current;
      if (viewport === null || viewport.clientWidth <= 0) return;
      setShare(clampShare(localPoint(viewport, event.clientX, event.clientY).x / viewport.clientWidth));
    },
    onKeyDown: (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
      const moves: Record<string, (s: number) => number> = {
        ArrowLeft: (s) => s - DIVIDER_KEY_STEP,
        ArrowDown: (s) => s - DIVIDER_KEY_STEP,
        ArrowRight: (s) => s + DIVIDER_KEY_STEP,
        ArrowUp: (s) => s + DIVIDER_KEY_STEP,
        Home: () => 0,
        End: () => 1,
      };
      const move = moves[event.key];
      if (move === undefined) return;
      // The divider keeps its arrows; elsewhere they step through the files.
      event.preventDefault();
      event.stopPropagation();
      setShare((s) => clampShare(move(s)));
    },
  };

  if (entry === undefined || info === undefined) return null;

  // Past one and a half screen pixels per stored pixel the original shows its pixels.
  const originalSrc = source?.dataUrl ?? info.previewDataUrl;
  const originalPixelated = picture.width * shown.scale > info.width * 1.5;
  const original = (
    <Picture
      src={originalSrc}
      alt={`Original ${entry.name}`}
      picture={picture}
      camera={shown}
      detail={sourceDetail}
      pixelated={originalPixelated}
    />
  );
  const resultPicture = resultShown ? (
    <Picture
      src={result.previewDataUrl}
      alt={`Converted result for ${entry.name}`}
      picture={picture}
      camera={shown}
      detail={resultDetail}
      pixelated={false}
    />
  ) : null;
  // Never the original in the result's place: a result that could not be drawn says why.
  const resultMissing = (
    <div class="compare-empty" role="note">
      {result?.previewError || "Convert this image to compare"}
    </div>
  );
  const outcome = outcomeText(entry);

  return (
    <div
      class="compare-overlay"
      role="dialog"
      aria-modal="true"
      aria-labelledby="compare-title"
      aria-describedby="compare-outcome"
      tabIndex={-1}
      ref={cam.rootRef}
    >
      <CompareToolbar
        name={entry.name}
        path={entry.path}
        details={`${info.width} × ${info.height}${outcome !== null ? ` · ${outcome}` : ""}`}
        layout={layout}
        onLayout={setLayout}
        scale={shown.scale}
        minimum={minScale(picture, view)}
        fitted={cam.camera === null}
        onZoom={cam.zoomTo}
        onFit={() => cam.apply(null)}
        position={position >= 0 ? `${position + 1} of ${converted.length}` : `${converted.length} converted`}
        canStep={{ before: neighbourBefore !== null, after: neighbourAfter !== null }}
        onStep={step}
        outputPath={result?.outputPath ?? null}
        onShowInFolder={onShowInFolder}
        onClose={onClose}
      />
      <div class={`compare-stage ${layout}`}>
        {layout === "overlay" ? (
          <div class="compare-viewport" ref={viewportRef} {...cam.panHandlers}>
            <div class="compare-layer">{original}</div>
            {result && (
              <div class="compare-layer compare-result" style={{ clipPath: `inset(0 0 0 ${share * 100}%)` }}>
                {resultPicture ?? resultMissing}
              </div>
            )}
            <span class="compare-tag">ORIGINAL</span>
            <span class="compare-tag right">{result ? "RESULT" : "NOT CONVERTED YET"}</span>
            {result && (
              <div
                class="compare-divider"
                style={{ left: `${share * 100}%` }}
                role="slider"
                tabIndex={0}
                aria-label="Divider between original and result"
                aria-orientation="horizontal"
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={Math.round(share * 100)}
                aria-valuetext={`${Math.round(share * 100)} % original`}
                {...divider}
              >
                <span class="compare-grip">
                  <ChevronLeft size={13} />
                  <ChevronRight size={13} />
                </span>
              </div>
            )}
          </div>
        ) : (
          <>
            <div class="compare-viewport" ref={viewportRef} {...cam.panHandlers}>
              <div class="compare-layer">{original}</div>
              <span class="compare-tag">ORIGINAL</span>
            </div>
            <div class="compare-viewport" {...cam.panHandlers}>
              {resultPicture !== null ? <div class="compare-layer">{resultPicture}</div> : resultMissing}
              <span class="compare-tag">RESULT</span>
            </div>
          </>
        )}
      </div>
      <p class="compare-hint">Drag to pan · wheel or pinch to zoom · ← → other converted files · Esc closes</p>
    </div>
  );
}
