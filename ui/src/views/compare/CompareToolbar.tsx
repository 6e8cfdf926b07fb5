// The compare view's bar: the file and what came of it, the layout, the zoom and the steps
// through the converted files.
import {
  ChevronLeft,
  ChevronRight,
  Columns2,
  FolderSearch,
  SquareSplitHorizontal,
  X,
  ZoomIn,
  ZoomOut,
} from "lucide-preact";
import { MAX_ZOOM, stepScale, zoomText } from "../../state/zoom";

export type Layout = "overlay" | "split";

interface Props {
  name: string;
  path: string;
  details: string;
  layout: Layout;
  onLayout: (layout: Layout) => void;
  scale: number;
  minimum: number;
  fitted: boolean;
  onZoom: (scale: number) => void;
  onFit: () => void;
  position: string;
  canStep: { before: boolean; after: boolean };
  onStep: (direction: 1 | -1) => void;
  outputPath: string | null;
  onShowInFolder: (path: string) => void;
  onClose: () => void;
}

// Steps to the converted file before (-1) or after (1) the one shown.
function StepButton(props: { direction: 1 | -1; enabled: boolean; onStep: (direction: 1 | -1) => void }) {
  const [label, key, Arrow] =
    props.direction < 0 ? ["Previous converted file", "←", ChevronLeft] : ["Next converted file", "→", ChevronRight];
  return (
    <button
      type="button"
      class="compare-icon"
      aria-label={label}
      title={`${label} (${key})`}
      disabled={!props.enabled}
      onClick={() => props.onStep(props.direction)}
    >
      <Arrow size={17} />
    </button>
  );
}

export function CompareToolbar(props: Props) {
  const layoutButton = (key: Layout, icon: preact.ComponentChildren, text: string) => (
    <button
      type="button"
      class={props.layout === key ? "picked" : undefined}
      aria-pressed={props.layout === key}
      onClick={() => props.onLayout(key)}
    >
      {icon}
      {text}
    </button>
  );
  const { outputPath } = props;
  return (
    <header class="compare-bar">
      <div class="compare-file">
        <h2 id="compare-title" title={props.path}>
          {props.name}
        </h2>
        <p id="compare-outcome" class="compare-outcome">
          {props.details}
        </p>
      </div>
      <div class="compare-tools">
        {outputPath !== null && (
          <button type="button" class="compare-show" onClick={() => props.onShowInFolder(outputPath)}>
            <FolderSearch size={15} />
            Show in folder
          </button>
        )}
        <div class="compare-group" role="group" aria-label="Layout">
          {layoutButton("overlay", <SquareSplitHorizontal size={15} />, "Divider")}
          {layoutButton("split", <Columns2 size={15} />, "Side by side")}
        </div>
        <div class="compare-group" role="group" aria-label="Zoom">
          <button
            type="button"
            class="compare-icon"
            aria-label="Zoom out"
            title="Zoom out"
            disabled={props.scale <= props.minimum * 1.001}
            onClick={() => props.onZoom(stepScale(props.scale, -1))}
          >
            <ZoomOut size={16} />
          </button>
          <span class="compare-zoom">{zoomText(props.scale)}</span>
          <button
            type="button"
            class="compare-icon"
            aria-label="Zoom in"
            title="Zoom in"
            disabled={props.scale >= MAX_ZOOM}
            onClick={() => props.onZoom(stepScale(props.scale, 1))}
          >
            <ZoomIn size={16} />
          </button>
          <button
            type="button"
            class={props.fitted ? "picked" : undefined}
            aria-pressed={props.fitted}
            onClick={props.onFit}
          >
            Fit
          </button>
          <button type="button" onClick={() => props.onZoom(1)}>
            100 %
          </button>
        </div>
        <div class="compare-group compare-steps">
          <StepButton direction={-1} enabled={props.canStep.before} onStep={props.onStep} />
          <span class="compare-position">{props.position}</span>
          <StepButton direction={1} enabled={props.canStep.after} onStep={props.onStep} />
        </div>
        <button
          type="button"
          class="compare-close compare-icon"
          aria-label="Close compare view"
          title="Close (Esc)"
          onClick={props.onClose}
        >
          <X size={18} />
        </button>
      </div>
    </header>
  );
}
