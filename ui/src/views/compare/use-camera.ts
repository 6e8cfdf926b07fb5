// The compare view's camera as a hook: the fit that follows the window, zoom by wheel, pinch and
// buttons, and panning by drag. Pointer and wheel events come faster than redraws, so they read
// and write the live values directly.
import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import {
  clampCamera,
  fitCamera,
  panBy,
  viewCentre,
  wheelFactor,
  zoomAt,
  type Camera,
  type Point,
  type Size,
} from "../../state/zoom";

// A pointer position in a viewport's own coordinates, inside its border, where the camera works.
export function localPoint(viewport: Element, clientX: number, clientY: number): Point {
  const box = viewport.getBoundingClientRect();
  return { x: clientX - box.left - viewport.clientLeft, y: clientY - box.top - viewport.clientTop };
}

export function useCamera(picture: Size, entryId: string, layout: string) {
  const [view, setView] = useState<Size>({ width: 0, height: 0 });
  // null follows the fit as the window changes; any zoom or pan fixes the camera.
  const [camera, setCamera] = useState<Camera | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const viewportRef = useRef<HTMLDivElement>(null);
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
  const zoomTo = (scale: number) => {
    const { picture: p, view: v } = live.current;
    apply(zoomAt(current(), scale, viewCentre(v), p, v));
  };

  // Another file starts at its fit.
  useEffect(() => apply(null), [entryId]);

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

  // Dragging pans both sides; two fingers on a touch screen pinch.
  const panHandlers = {
    onPointerDown: (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
      if (event.pointerType === "mouse" && event.button !== 0) return;
      event.currentTarget.setPointerCapture(event.pointerId);
      pointers.current.set(event.pointerId, { x: event.clientX, y: event.clientY });
    },
    onPointerMove: (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
      const last = pointers.current.get(event.pointerId);
      if (last === undefined) return;
      const { picture: p, view: v } = live.current;
      const now = { x: event.clientX, y: event.clientY };
      const other = [...pointers.current.entries()].find(([id]) => id !== event.pointerId)?.[1];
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
    },
    onPointerUp: (event: JSX.TargetedPointerEvent<HTMLDivElement>) => pointers.current.delete(event.pointerId),
    onPointerCancel: (event: JSX.TargetedPointerEvent<HTMLDivElement>) => pointers.current.delete(event.pointerId),
  };

  return { view, camera, shown, apply, zoomTo, rootRef, viewportRef, panHandlers };
}
