// The converter view: source list, settings, before-and-after preview, and export.
import {
  ArrowRight,
  Check,
  ChevronDown,
  CircleCheck,
  Expand,
  FileImage,
  FolderOpen,
  FolderOutput,
  Image,
  LoaderCircle,
  Lock,
  MousePointer,
  Plus,
  SlidersHorizontal,
  Sparkles,
  X,
  Zap,
} from "lucide-preact";
import type { ComponentChildren } from "preact";
import type { ColorMode, MetadataChoice, OutputFormat, Preset, TraceResolution } from "../shell/records";
import {
  SLIDER_RANGES,
  currentEntry,
  isVectorMode,
  primaryEnabled,
  readyCount,
  type FileEntry,
  type WorkspaceState,
} from "../state/model";
import { convertLabel, entryMetaText, filesAddedText, formatText, readyText, resultCaption } from "../state/labels";
import { outcomeText } from "../state/outcome";
import type { Workspace } from "../state/workspace";
import { SelectRow, Slider } from "./controls";

type Props = { state: WorkspaceState; ws: Workspace };
type ConverterProps = Props & { onCompare: (trigger: HTMLElement) => void };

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

function PanelTitle(props: { step: string; heading: string; children?: ComponentChildren }) {
  return (
    <div class="panel-title">
      <span class="step">{props.step}</span>
      <h2>{props.heading}</h2>
      <div class="panel-aside">{props.children}</div>
    </div>
  );
}

function StatusMark({ entry }: { entry: FileEntry }) {
  switch (entry.status) {
    case "done":
      return <CircleCheck size={18} class="status-success" />;
    case "converting":
      return <LoaderCircle size={18} class="spin" />;
    case "error":
      return (
        <span class="error-indicator" title={entry.error}>
          !
        </span>
      );
    default:
      return null;
  }
}

function InputPanel({ state, ws }: Props) {
  const current = currentEntry(state);
  const count = state.entries.length;
  return (
    <section class="panel input-panel">
      <PanelTitle step="01" heading="Source Images">
        <span class="subtle">{filesAddedText(count)}</span>
      </PanelTitle>
      <button
        type="button"
        class={state.isDragActive ? "dropzone drop-active" : "dropzone"}
        onClick={() => void ws.browseFiles()}
      >
        <span class="drop-icon">
          <Image size={30} strokeWidth={1.6} />
          <span class="drop-plus">
            <Plus size={13} />
          </span>
        </span>
        <strong class="drop-title">Drop your images here</strong>
        <span class="drop-hint">
          Or <b>browse files</b> from your computer
        </span>
        <span class="filetypes">
          {["PNG", "JPG", "WEBP", "TIFF", "+ MORE"].map((t) => (
            <span key={t}>{t}</span>
          ))}
        </span>
      </button>
      <div class="file-head">
        <span>Imported files</span>
        {count > 0 && (
          <button type="button" class="text-button" disabled={state.isConverting} onClick={() => void ws.browseFiles()}>
            <Plus size={14} />
            Add more
          </button>
        )}
      </div>
      <ul class="file-list">
        {count === 0 && <li class="empty-note">Your images will appear here after import.</li>}
        {state.entries.map((entry) => (
          <li key={entry.id} class={entry === current ? "file-item selected" : "file-item"}>
            <button type="button" class="file-select" onClick={() => ws.select(entry.id)}>
              <span class="file-thumb">
                <FileImage size={20} />
              </span>
              <span class="file-text">
                <strong class="file-name" title={entry.name}>
                  {entry.name}
                </strong>
                <small class="file-meta">{entryMetaText(entry)}</small>
                {entry.result && <small class="file-outcome">{outcomeText(entry)}</small>}
              </span>
            </button>
            <StatusMark entry={entry} />
            <button
              type="button"
              class="small-icon-button"
              title="Remove"
              aria-label={`Remove ${entry.name}`}
              disabled={state.isConverting}
              onClick={() => ws.removeFile(entry.id)}
            >
              <X size={15} />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function OptionsPanel({ state, ws }: Props) {
  return (
    <section class="panel options-panel">
      <PanelTitle step="02" heading="Conversion Settings">
        <SlidersHorizontal size={17} />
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
    </section>
  );
}

function PreviewSide(props: {
  label: string;
  src?: string | undefined;
  alt: string;
  caption: string;
  placeholder: ComponentChildren;
  onOpen: (trigger: HTMLElement) => void;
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
            title="Open the compare view"
            onClick={(e) => props.onOpen(e.currentTarget)}
          >
            <img src={props.src} alt={props.alt} />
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

function PreviewPanel({ state, onCompare }: ConverterProps) {
  const entry = currentEntry(state);
  const info = entry?.info;
  const result = entry?.result;
  const name = entry?.name ?? "";
  return (
    <section class="panel preview-panel">
      <PanelTitle step="03" heading="Before & After Preview">
        <span class="subtle">Rendered output, not an embedded source</span>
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
          placeholder={
            <>
              <Sparkles size={24} />
              <span>Convert this image to compare</span>
            </>
          }
        />
      </div>
    </section>
  );
}

function ExportPanel({ state, ws }: Props) {
  const ready = readyCount(state);
  return (
    <section class="panel export-panel">
      <PanelTitle step="04" heading="Export Files">
        <FolderOutput size={18} />
      </PanelTitle>
      <div class="field-label">OUTPUT LOCATION</div>
      <button
        type="button"
        class="folder-picker"
        disabled={state.isConverting}
        onClick={() => void ws.chooseOutputFolder()}
      >
        <FolderOpen size={19} />
        {state.outputDir === "" ? (
          <span class="folder-text">Choose destination folder</span>
        ) : (
          <span class="folder-text" title={state.outputDir}>
            {state.outputDir}
          </span>
        )}
        <ChevronDown size={16} />
      </button>
      <div class="export-tip">
        <Zap size={18} />
        <span>
          Converted files are saved with a <b>-pictaro</b> suffix. Existing files will never be intentionally
          overwritten.
        </span>
      </div>
      <div class="summary-row">
        <span>Ready to process</span>
        <strong>{readyText(ready)}</strong>
      </div>
      <div class="summary-row">
        <span>Format</span>
        <strong>{formatText(state.format)}</strong>
      </div>
      <button
        type="button"
        class="primary-button"
        disabled={!primaryEnabled(state, ws.inShell)}
        onClick={() => (state.isConverting ? ws.requestStop() : void ws.runBatch())}
      >
        {state.isConverting ? (
          <>
            <LoaderCircle size={18} class="spin" />
            <span>{state.isStopping ? "Stopping…" : "Stop after current file"}</span>
          </>
        ) : (
          <>
            <Sparkles size={18} />
            <span>{convertLabel(ready)}</span>
            <ArrowRight size={18} />
          </>
        )}
      </button>
      <p class="footnote">
        <Lock size={13} />
        No cloud • No upload limits • Runs offline
      </p>
    </section>
  );
}

export function ConverterView(props: ConverterProps) {
  return (
    <>
      <div class="work-grid">
        <InputPanel {...props} />
        <OptionsPanel {...props} />
      </div>
      <div class="bottom-grid">
        <PreviewPanel {...props} />
        <ExportPanel {...props} />
      </div>
    </>
  );
}
