// Panel 02: the output format and the settings that go with it.
import { Check, Image, SlidersHorizontal } from "lucide-preact";
import type { ColorMode, MetadataChoice, OutputFormat, Preset, SvgStyle, TraceResolution } from "../../shell/records";
import { COLOR_COUNTS, SLIDER_RANGES, isVectorMode } from "../../state/model";
import { SelectRow, Slider } from "../controls";
import { PanelTitle, type Props } from "./parts";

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

export function OptionsPanel({ state, ws }: Props) {
  return (
    <section class="panel options-panel">
      <PanelTitle step="02" heading="Conversion Settings">
        <button
          type="button"
          class="icon-button"
          title="Reset the settings to their defaults"
          aria-label="Reset the settings to their defaults"
          onClick={() => ws.resetSettings()}
        >
          <SlidersHorizontal size={17} />
        </button>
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
          <SelectRow
            id="color-mode"
            label="Color mode"
            value={state.colorMode}
            choices={COLOR_MODE_CHOICES}
            onChange={(v) => ws.setColorMode(v)}
          />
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
          {state.colorMode === "color" && (
            <SelectRow
              id="colors"
              label="Colours"
              value={state.colors}
              choices={COLOR_COUNT_CHOICES}
              extraClass="colors-row"
              onChange={(v) => ws.setColors(v)}
            />
          )}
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
          <SelectRow
            id="metadata"
            label="Metadata"
            value={state.metadata}
            choices={METADATA_OPTIONS}
            extraClass="metadata-row"
            onChange={(v) => ws.setMetadata(v)}
          />
        </div>
      )}
      <SelectRow
        id="resize"
        label="Maximum dimension"
        value={state.maxDimension}
        choices={RESIZE_CHOICES}
        extraClass="resize-row"
        onChange={(v) => ws.setMaxDimension(v)}
      />
      {isVectorMode(state) && state.colorMode === "color" && (
        <SelectRow
          id="trace-resolution"
          label="Trace resolution"
          value={state.traceResolution}
          choices={TRACE_RESOLUTION_CHOICES}
          extraClass="trace-resolution-row"
          onChange={(v) => ws.setTraceResolution(v)}
        />
      )}
      {isVectorMode(state) && (
        <SelectRow
          id="svg-style"
          label="SVG text"
          value={state.svgStyle}
          choices={SVG_STYLE_CHOICES}
          extraClass="svg-style-row"
          onChange={(v) => ws.setSvgStyle(v)}
        />
      )}
    </section>
  );
}
