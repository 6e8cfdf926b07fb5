// Panel 02: the output format and the settings that go with it.
import { Check, Image, SlidersHorizontal } from "lucide-preact";
import type { ColorMode, MetadataChoice, OutputFormat, Preset, SvgStyle, TraceResolution } from "../../shell/records";
import { COLOR_COUNTS, SLIDER_RANGES, isVectorMode, type WorkspaceState } from "../../state/model";
import type { Workspace } from "../../state/workspace";
import { SelectRow, Slider } from "../controls";
import { IconButton, PanelTitle, type Props } from "./parts";

const FORMAT_BUTTONS: readonly [OutputFormat, string, string][] = [
  ["svg", "SVG", "Vector"],
  ["png", "PNG", "Lossless"],
  ["jpeg", "JPG", "Photos"],
  ["webp", "WebP", "Web-ready"],
  ["bmp", "BMP", "Bitmap"],
];

const PRESET_BUTTONS: readonly [Preset, string][] = [
  ["bw", "B&W Logo"],
  ["poster", "Illustration"],
  ["photo", "Photograph"],
];

const COLOR_MODE_CHOICES: readonly (readonly [ColorMode, string])[] = [
  ["color", "Full color"],
  ["binary", "Black & white"],
];

const SVG_STYLE_CHOICES: readonly (readonly [SvgStyle, string])[] = [
  ["compact", "Compact (smaller file)"],
  ["exact", "Exact (long-standing text)"],
];

const COLOR_COUNT_CHOICES: readonly (readonly [number, string])[] = COLOR_COUNTS.map(
  (count) => [count, count === 0 ? "All" : String(count)] as const,
);

const TRACE_RESOLUTION_CHOICES: readonly (readonly [TraceResolution, string])[] = [
  ["auto", "Auto (best likeness)"],
  ["full", "Full size (exact, slower)"],
];

const METADATA_OPTIONS: readonly (readonly [MetadataChoice, string])[] = [
  ["strip", "Remove"],
  ["keep", "Keep"],
  ["keep-no-location", "Keep, without location"],
];

const RESIZE_CHOICES: readonly (readonly [number, string])[] = [
  [0, "Original size"],
  [512, "512 px"],
  [1024, "1024 px"],
  [2048, "2048 px"],
  [4096, "4096 px"],
];

// The settings picked from a list, by the id of their row (its class is the id with "-row"): the
// state field that holds the value, and how a pick reaches the workspace.
type ListedSetting = "colorMode" | "colors" | "metadata" | "maxDimension" | "traceResolution" | "svgStyle";

function choice<K extends ListedSetting>(
  label: string,
  choices: readonly (readonly [WorkspaceState[K], string])[],
  field: K,
  pick: (ws: Workspace, value: WorkspaceState[K]) => void,
) {
  return (id: string, { state, ws }: Props) => (
    <SelectRow
      id={id}
      label={label}
      value={state[field]}
      choices={choices}
      extraClass={`${id}-row`}
      onChange={(v) => pick(ws, v)}
    />
  );
}

const CHOICE_ROWS = {
  "color-mode": choice("Color mode", COLOR_MODE_CHOICES, "colorMode", (ws, v) => ws.setColorMode(v)),
  colors: choice("Colours", COLOR_COUNT_CHOICES, "colors", (ws, v) => ws.setColors(v)),
  metadata: choice("Metadata", METADATA_OPTIONS, "metadata", (ws, v) => ws.setMetadata(v)),
  resize: choice("Maximum dimension", RESIZE_CHOICES, "maxDimension", (ws, v) => ws.setMaxDimension(v)),
  "trace-resolution": choice("Trace resolution", TRACE_RESOLUTION_CHOICES, "traceResolution", (ws, v) =>
    ws.setTraceResolution(v),
  ),
  "svg-style": choice("SVG text", SVG_STYLE_CHOICES, "svgStyle", (ws, v) => ws.setSvgStyle(v)),
};

function choiceRow(id: keyof typeof CHOICE_ROWS, props: Props) {
  return CHOICE_ROWS[id](id, props);
}

export function OptionsPanel(props: Props) {
  const { state, ws } = props;
  return (
    <section class="panel options-panel">
      <PanelTitle step="02" heading="Conversion Settings">
        <IconButton label="Reset the settings to their defaults" onClick={() => ws.resetSettings()}>
          <SlidersHorizontal size={17} />
        </IconButton>
      </PanelTitle>
      <div class="field-label">OUTPUT FORMAT</div>
      <div class="format-grid">
        {FORMAT_BUTTONS.map(([key, caption, line]) => (
          <button
            type="button"
            key={key}
            class={state.format === key ? "format-button chosen" : "format-button"}
            aria-pressed={state.format === key}
            onClick={() => ws.setFormat(key)}
          >
            <strong>{caption}</strong>
            <span>{line}</span>
            {state.format === key && <Check size={14} class="format-check" />}
          </button>
        ))}
      </div>
      {isVectorMode(state) ? (
        <div class="settings-inner">
          <div class="setting-row-header">
            <span class="field-label">TRACING PRESET</span>
            <span class="hint">Optimized vector styles</span>
          </div>
          <div class="preset-group">
            {PRESET_BUTTONS.map(([key, text]) => (
              <button
                type="button"
                key={key}
                class={state.preset === key ? "picked" : undefined}
                aria-pressed={state.preset === key}
                onClick={() => ws.choosePreset(key)}
              >
                {text}
              </button>
            ))}
          </div>
          {choiceRow("color-mode", props)}
          <Slider
            id="speckle"
            label="Noise reduction"
            value={state.speckle}
            {...SLIDER_RANGES.speckle}
            shown={String(state.speckle)}
            notes={["More detail", "Cleaner edges"]}
            onChange={(v) => ws.setSpeckle(v)}
          />
          <Slider
            id="precision"
            label="Color precision"
            value={state.colorPrecision}
            {...SLIDER_RANGES.colorPrecision}
            shown={String(state.colorPrecision)}
            notes={["Fewer shades", "More shades"]}
            onChange={(v) => ws.setColorPrecision(v)}
          />
          {state.colorMode === "color" && choiceRow("colors", props)}
        </div>
      ) : (
        <div class="settings-inner">
          <div class="info-strip">
            <Image size={17} />
            <span>Raster conversion preserves picture pixels. It does not create vector paths.</span>
          </div>
          {state.format === "jpeg" && (
            <Slider
              id="quality"
              label="JPEG quality"
              value={state.jpegQuality}
              {...SLIDER_RANGES.jpegQuality}
              shown={`${state.jpegQuality}%`}
              onChange={(v) => ws.setJpegQuality(v)}
            />
          )}
          {choiceRow("metadata", props)}
        </div>
      )}
      {choiceRow("resize", props)}
      {isVectorMode(state) && state.colorMode === "color" && choiceRow("trace-resolution", props)}
      {isVectorMode(state) && choiceRow("svg-style", props)}
    </section>
  );
}
