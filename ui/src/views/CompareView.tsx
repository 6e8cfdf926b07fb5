// The compare view: the original and the result over the whole window, either laid over each
// other with a divider or side by side, zoomed and panned together. Everything it draws comes
// from one entry of the workspace; its own state (layout, camera, divider) lives and dies with it.
import { ChevronLeft, ChevronRight, Columns2, SquareSplitHorizontal, X, ZoomIn, ZoomOut } from "lucide-preact";
import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { convertedEntries, neighbourOf, type WorkspaceState } from "../state/model";
import { outcomeText } from "../state/outcome";
import {
  MAX_ZOOM,
  clampCamera,
  clampShare,
  fitCamera,
  minScale,
  panBy,
  stepScale,
  viewCentre,
  wheelFactor,
  zoomAt,
  zoomText,
  type Camera,
  type Point,
  type Size,
} from "../state/zoom";

type Layout = "overlay" | "split";

const FOCUSABLE = 'button:not([disabled]), [tabindex="0"]';
const DIVIDER_KEY_STEP = 0.05;

// A pointer position in a viewport's own coordinates, inside its border, where the camera works.
function localPoint(viewport: Element, clientX: number, clientY: number): Point {
  const box = viewport.getBoundingClientRect();
  return { x: clientX - box.left - viewport.clientLeft, y: clientY - box.top - viewport.clientTop };
}

function isEditable(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.matches("input, select, textarea") || target.isContentEditable);
}

interface Props {
  state: WorkspaceState;
  entryId: string;
  onStep: (id: string) => void;
  onClose: () => void;
}

export function CompareView({ state, entryId, onStep, onClose }: Props) {
  const entry = state.entries.find((e) => e.id === entryId);
  const info = entry?.info;
  const result = entry?.result?.previewDataUrl ? entry.result : undefined;
  const picture: Size = { width: info?.width ?? 1, height: info?.height ?? 1 };

  const [layout, setLayout] = useState<Layout>("overlay");
  const [share, setShare] = useState(0.5);
  const [view, setView] = useState<Size>({ width: 0, height: 0 });
  // null follows the fit as the window changes; any zoom or pan fixes the camera.
  const [camera, setCamera] = useState<Camera | null>(null);
  // Stored widths of the pictures shown, by data URL, as they finish loading.
  const [natural, setNatural] = useState<Readonly<Record<string, number>>>({});

  const rootRef = useRef<HTMLDivElement>(null);
  const viewportRef = useRef<HTMLDivElement>(null);
  // Pointer and wheel events come faster than redraws: they read and write these directly.
  const live = useRef({ camera: null as Camera | null, view, picture });
  live.current.view = view;
  live.current.picture = picture;
  live.current.camera = camera;
  const pointers = useRef(new Map<number, Point>());

  const shown = camera === null ? fitCamera(picture, view) : clampCamera(camera, picture, view);

  const current = (): Camera => {
    const { camera: c, picture: p, view: v } = live.current;
    return c === null ? fitCamera(p, v) : clampCamera(c, p, v);
  };
  const apply = (next: Camera | null) => {
    live.current.camera = next;
    setCamera(next);
  };

  // Another file starts at its fit.
  useEffect(() => apply(null), [entryId]);

  // Focus moves into the view when it opens; the page behind cannot scroll while it is up.
  useEffect(() => {
    rootRef.current?.focus();
    document.documentElement.classList.add("compare-open");
    return () => document.documentElement.classList.remove("compare-open");
  }, []);

  // Both sides have the same size in either layout; the first one stands for both.
  useLayoutEffect(() => {
    const element = viewportRef.current;
    if (element === null) return undefined;
    const measure = () => {
      const next = { width: element.clientWidth, height: element.clientHeight };
      const before = live.current.view;
      if (next.width === before.width && next.height === before.height) return;
      // A fixed camera keeps the picture point at the centre of the view where it is.
      const c = live.current.camera;
      if (c !== null && before.width > 0) {
        apply({ ...c, x: c.x + (next.width - before.width) / 2, y: c.y + (next.height - before.height) / 2 });
      }
      live.current.view = next;
      setView(next);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [layout]);

  // The wheel zooms the picture and never scrolls the page; a touchpad pinch arrives as a wheel
  // event with the control key set. Listening without `passive` is what allows preventDefault.
  useEffect(() => {
    const root = rootRef.current;
    if (root === null) return undefined;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const viewport = event.target instanceof Element ? event.target.closest(".compare-viewport") : null;
      if (viewport === null) return;
      const c = current();
      const factor = wheelFactor(event.deltaY, event.deltaMode, event.ctrlKey);
      const { picture: p, view: v } = live.current;
      apply(zoomAt(c, c.scale * factor, localPoint(viewport, event.clientX, event.clientY), p, v));
    };
    root.addEventListener("wheel", onWheel, { passive: false });
    return () => root.removeEventListener("wheel", onWheel);
  }, []);

  const neighbourBefore = neighbourOf(state, entryId, -1);
  const neighbourAfter = neighbourOf(state, entryId, 1);
  const converted = convertedEntries(state);
  const position = converted.findIndex((e) => e.id === entryId);

  const step = (direction: 1 | -1) => {
    const next = direction > 0 ? neighbourAfter : neighbourBefore;
    if (next !== null) onStep(next.id);
  };

  const zoomTo = (scale: number) => {
    const { picture: p, view: v } = live.current;
    apply(zoomAt(current(), scale, viewCentre(v), p, v));
  };

  // Keys are heard from the whole document while the view is open: a button that turns disabled
  // under the focus (the last file's "next") drops the focus to the page's body.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.defaultPrevented) return;
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
      return;
    }
    if (
      (event.key === "ArrowLeft" || event.key === "ArrowRight") &&
      !event.altKey &&
      !event.ctrlKey &&
      !event.metaKey
    ) {
      if (isEditable(event.target)) return;
      event.preventDefault();
      step(event.key === "ArrowRight" ? 1 : -1);
      return;
    }
    if (event.key === "Tab") {
      // Focus stays inside the view while it is open.
      const root = rootRef.current;
      if (root === null) return;
      const stops = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
      const first = stops[0];
      const last = stops[stops.length - 1];
      if (first === undefined || last === undefined) return;
      const active = document.activeElement;
      const inside = active instanceof Node && root.contains(active) && active !== root;
      if (!inside) {
        event.preventDefault();
        (event.shiftKey ? last : first).focus();
      } else if (event.shiftKey && active === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && active === last) {
        event.preventDefault();
        first.focus();
      }
    }
  };
  // A control that turned disabled under the focus (the first file's "previous") hands it back
  // to the view rather than to the page's body.
  useEffect(() => {
    if (document.activeElement === null || document.activeElement === document.body) rootRef.current?.focus();
  });
  const keyHandler = useRef(onKeyDown);
  keyHandler.current = onKeyDown;
  useEffect(() => {
    const listener = (event: KeyboardEvent) => keyHandler.current(event);
    document.addEventListener("keydown", listener);
    return () => document.removeEventListener("keydown", listener);
  }, []);

  // Dragging pans both sides; two fingers on a touch screen pinch.
  const onPointerDown = (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
    if (event.pointerType === "mouse" && event.button !== 0) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    pointers.current.set(event.pointerId, { x: event.clientX, y: event.clientY });
  };
  const onPointerMove = (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
    const last = pointers.current.get(event.pointerId);
    if (last === undefined) return;
    const { picture: p, view: v } = live.current;
    const now = { x: event.clientX, y: event.clientY };
    const others = [...pointers.current.entries()].filter(([id]) => id !== event.pointerId);
    const other = others[0]?.[1];
    pointers.current.set(event.pointerId, now);
    if (other === undefined) {
      apply(panBy(current(), now.x - last.x, now.y - last.y, p, v));
      return;
    }
    const before = Math.hypot(last.x - other.x, last.y - other.y);
    const after = Math.hypot(now.x - other.x, now.y - other.y);
    if (before < 1) return;
    const midBefore = localPoint(event.currentTarget, (last.x + other.x) / 2, (last.y + other.y) / 2);
    const midAfter = localPoint(event.currentTarget, (now.x + other.x) / 2, (now.y + other.y) / 2);
    const c = current();
    const zoomed = zoomAt(c, c.scale * (after / before), midBefore, p, v);
    apply(panBy(zoomed, midAfter.x - midBefore.x, midAfter.y - midBefore.y, p, v));
  };
  const onPointerEnd = (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
    pointers.current.delete(event.pointerId);
  };
  const panHandlers = {
    onPointerDown,
    onPointerMove,
    onPointerUp: onPointerEnd,
    onPointerCancel: onPointerEnd,
  };

  // The divider follows the pointer across the view; it never pans.
  const dividerDown = (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
    event.stopPropagation();
    event.currentTarget.setPointerCapture(event.pointerId);
    event.currentTarget.focus();
  };
  const dividerMove = (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
    if (!event.currentTarget.hasPointerCapture(event.pointerId)) return;
    const viewport = viewportRef.current;
    if (viewport === null || viewport.clientWidth <= 0) return;
    setShare(clampShare(localPoint(viewport, event.clientX, event.clientY).x / viewport.clientWidth));
  };
  const dividerKey = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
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
  };

  if (entry === undefined || info === undefined) return null;

  const drawnWidth = picture.width * shown.scale;
  const drawnHeight = picture.height * shown.scale;
  const placed = (src: string, alt: string) => {
    // Past about one and a half screen pixels per stored pixel a raster is shown as its pixels,
    // which is what one zooms in to see; a trace stays a drawing at every size.
    const raster = !src.startsWith("data:image/svg+xml");
    const stored = natural[src] ?? 0;
    const sharp = raster && stored > 0 && drawnWidth > stored * 1.5;
    return (
      <img
        class={sharp ? "compare-image pixelated" : "compare-image"}
        src={src}
        alt={alt}
        draggable={false}
        onLoad={(e) => {
          const width = e.currentTarget.naturalWidth;
          setNatural((n) => (n[src] === width ? n : { ...n, [src]: width }));
        }}
        style={{
          width: `${drawnWidth}px`,
          height: `${drawnHeight}px`,
          transform: `translate(${Math.round(shown.x)}px, ${Math.round(shown.y)}px)`,
        }}
      />
    );
  };

  const originalAlt = `Original ${entry.name}`;
  const resultAlt = `Converted result for ${entry.name}`;
  const outcome = outcomeText(entry);
  const minimum = minScale(picture, view);

  return (
    <div
      class="compare-overlay"
      role="dialog"
      aria-modal="true"
      aria-labelledby="compare-title"
      aria-describedby="compare-outcome"
      tabIndex={-1}
      ref={rootRef}
    >
      <header class="compare-bar">
        <div class="compare-file">
          <h2 id="compare-title" title={entry.path}>
            {entry.name}
          </h2>
          <p id="compare-outcome" class="compare-outcome">
            {`${info.width} × ${info.height}`}
            {outcome !== null && ` · ${outcome}`}
          </p>
        </div>
        <div class="compare-tools">
          <div class="compare-group" role="group" aria-label="Layout">
            <button
              type="button"
              class={layout === "overlay" ? "picked" : undefined}
              aria-pressed={layout === "overlay"}
              onClick={() => setLayout("overlay")}
            >
              <SquareSplitHorizontal size={15} />
              Divider
            </button>
            <button
              type="button"
              class={layout === "split" ? "picked" : undefined}
              aria-pressed={layout === "split"}
              onClick={() => setLayout("split")}
            >
              <Columns2 size={15} />
              Side by side
            </button>
          </div>
          <div class="compare-group" role="group" aria-label="Zoom">
            <button
              type="button"
              class="compare-icon"
              aria-label="Zoom out"
              title="Zoom out"
              disabled={shown.scale <= minimum * 1.001}
              onClick={() => zoomTo(stepScale(shown.scale, -1))}
            >
              <ZoomOut size={16} />
            </button>
            <span class="compare-zoom">{zoomText(shown.scale)}</span>
            <button
              type="button"
              class="compare-icon"
              aria-label="Zoom in"
              title="Zoom in"
              disabled={shown.scale >= MAX_ZOOM}
              onClick={() => zoomTo(stepScale(shown.scale, 1))}
            >
              <ZoomIn size={16} />
            </button>
            <button
              type="button"
              class={camera === null ? "picked" : undefined}
              aria-pressed={camera === null}
              onClick={() => apply(null)}
            >
              Fit
            </button>
            <button type="button" onClick={() => zoomTo(1)}>
              100 %
            </button>
          </div>
          <div class="compare-group compare-steps">
            <button
              type="button"
              class="compare-icon"
              aria-label="Previous converted file"
              title="Previous converted file (←)"
              disabled={neighbourBefore === null}
              onClick={() => step(-1)}
            >
              <ChevronLeft size={17} />
            </button>
            <span class="compare-position">
              {position >= 0 ? `${position + 1} of ${converted.length}` : `${converted.length} converted`}
            </span>
            <button
              type="button"
              class="compare-icon"
              aria-label="Next converted file"
              title="Next converted file (→)"
              disabled={neighbourAfter === null}
              onClick={() => step(1)}
            >
              <ChevronRight size={17} />
            </button>
          </div>
          <button
            type="button"
            class="compare-close compare-icon"
            aria-label="Close compare view"
            title="Close (Esc)"
            onClick={onClose}
          >
            <X size={18} />
          </button>
        </div>
      </header>
      <div class={`compare-stage ${layout}`}>
        {layout === "overlay" ? (
          <div class="compare-viewport" ref={viewportRef} {...panHandlers}>
            <div class="compare-layer">{placed(info.previewDataUrl, originalAlt)}</div>
            {result && (
              <div class="compare-layer compare-result" style={{ clipPath: `inset(0 0 0 ${share * 100}%)` }}>
                {placed(result.previewDataUrl, resultAlt)}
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
                onPointerDown={dividerDown}
                onPointerMove={dividerMove}
                onKeyDown={dividerKey}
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
            <div class="compare-viewport" ref={viewportRef} {...panHandlers}>
              <div class="compare-layer">{placed(info.previewDataUrl, originalAlt)}</div>
              <span class="compare-tag">ORIGINAL</span>
            </div>
            <div class="compare-viewport" {...panHandlers}>
              {result ? (
                <div class="compare-layer">{placed(result.previewDataUrl, resultAlt)}</div>
              ) : (
                <div class="compare-empty">Convert this image to compare</div>
              )}
              <span class="compare-tag">RESULT</span>
            </div>
          </>
        )}
      </div>
      <p class="compare-hint">Drag to pan · wheel or pinch to zoom · ← → other converted files · Esc closes</p>
    </div>
  );
}
