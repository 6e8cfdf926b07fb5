// Panel 03: the selected file before and after, each opening the compare view.
import { Expand, FolderSearch, MousePointer, Sparkles } from "lucide-preact";
import type { ComponentChildren, JSX } from "preact";
import { currentEntry } from "../../state/model";
import { resultCaption } from "../../state/labels";
import { PanelTitle, type ConverterProps } from "./parts";

// Past this many pixels with the button held, a press on a result becomes a drag of its file.
const DRAG_THRESHOLD = 6;

// Hands a drag that starts on a result to the window, which drags the file itself out.
export function dragOutHandlers(onDrag: () => void) {
  let start: { x: number; y: number } | null = null;
  return {
    onPointerDown: (event: JSX.TargetedPointerEvent<HTMLElement>) => {
      start = event.button === 0 ? { x: event.clientX, y: event.clientY } : null;
    },
    onPointerMove: (event: JSX.TargetedPointerEvent<HTMLElement>) => {
      if (start === null || (event.buttons & 1) === 0) return;
      if (Math.hypot(event.clientX - start.x, event.clientY - start.y) < DRAG_THRESHOLD) return;
      start = null;
      onDrag();
    },
    onPointerUp: () => {
      start = null;
    },
  };
}

function PreviewSide(props: {
  label: string;
  src?: string | undefined;
  alt: string;
  caption: string;
  placeholder: ComponentChildren;
  onOpen: (trigger: HTMLElement) => void;
  onDrag?: (() => void) | undefined;
}) {
  return (
    <div class="preview-side">
      <div class="preview-side-label">{props.label}</div>
      <div class="preview-canvas">
        {props.src !== undefined ? (
          <button
            type="button"
            class="preview-checker preview-open"
            aria-haspopup="dialog"
            // The visible caption stays part of the name, as speech input users say what they see.
            aria-label={`Open the compare view for ${props.alt}, ${props.caption}`}
            title={props.onDrag ? "Open the compare view, or drag the file out" : "Open the compare view"}
            onClick={(e) => props.onOpen(e.currentTarget)}
            {...(props.onDrag ? dragOutHandlers(props.onDrag) : {})}
          >
            <img src={props.src} alt={props.alt} draggable={false} />
            <span class="preview-caption">{props.caption}</span>
            <span class="preview-expand" aria-hidden="true">
              <Expand size={14} />
            </span>
          </button>
        ) : (
          <div class="preview-placeholder">{props.placeholder}</div>
        )}
      </div>
    </div>
  );
}

export function PreviewPanel({ state, ws, onCompare }: ConverterProps) {
  const entry = currentEntry(state);
  const info = entry?.info;
  const result = entry?.result;
  const name = entry?.name ?? "";
  return (
    <section class="panel preview-panel">
      <PanelTitle step="03" heading="Before & After Preview">
        {result ? (
          <button type="button" class="text-button" onClick={() => ws.showInFolder(result.outputPath)}>
            <FolderSearch size={14} />
            Show in folder
          </button>
        ) : (
          <span class="subtle">Rendered output, not an embedded source</span>
        )}
      </PanelTitle>
      <div class="comparison-grid">
        <PreviewSide
          label="ORIGINAL"
          src={info?.previewDataUrl}
          alt={`Original ${name}`}
          caption={info ? `${info.width} × ${info.height}` : ""}
          onOpen={onCompare}
          placeholder={
            <>
              <MousePointer size={24} />
              <span>Select an image</span>
            </>
          }
        />
        <PreviewSide
          label="LAST EXPORTED RESULT"
          src={result?.previewDataUrl || undefined}
          alt={`Converted result for ${name}`}
          caption={resultCaption(result)}
          onOpen={onCompare}
          onDrag={result ? () => ws.startDrag(result.outputPath) : undefined}
          placeholder={
            result?.previewError ? (
              <span class="preview-error">{result.previewError}</span>
            ) : (
              <>
                <Sparkles size={24} />
                <span>Convert this image to compare</span>
              </>
            )
          }
        />
      </div>
    </section>
  );
}
