// Panel 04: where results go, the batch's progress, and the button that starts or stops it.
import { ArrowRight, ChevronDown, FolderOpen, FolderOutput, Lock, OctagonX, Sparkles, Zap } from "lucide-preact";
import { batchFraction, batchTimeLeftMs, primaryEnabled, readyCount, type WorkspaceState } from "../../state/model";
import { batchText, convertLabel, formatText, readyText } from "../../state/labels";
import { IconButton, PanelTitle, type Props } from "./parts";

function BatchBar({ state }: { state: WorkspaceState }) {
  const batch = state.batch;
  if (batch === null) return null;
  const percent = Math.round(batchFraction(state) * 100);
  const left = batchTimeLeftMs(state, globalThis.performance.now());
  return (
    <div class="batch-progress">
      <div
        class="batch-bar"
        role="progressbar"
        aria-label="Batch progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <span style={{ width: `${percent}%` }} />
      </div>
      <span class="batch-text">{batchText(batch.finished, batch.total, left)}</span>
    </div>
  );
}

export function ExportPanel({ state, ws }: Props) {
  const ready = readyCount(state);
  const finishedFolder = !state.isConverting && state.batch !== null ? state.batch.outputDir : "";
  return (
    <section class="panel export-panel">
      <PanelTitle step="04" heading="Export Files">
        <IconButton
          label="Open the output folder"
          disabled={state.outputDir === ""}
          onClick={() => ws.openOutputFolder()}
        >
          <FolderOutput size={18} />
        </IconButton>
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
      <BatchBar state={state} />
      <button
        type="button"
        class={state.isConverting ? "primary-button stop-button" : "primary-button"}
        disabled={!primaryEnabled(state, ws.inShell)}
        aria-keyshortcuts={state.isConverting ? "Escape" : "Control+Enter"}
        onClick={() => (state.isConverting ? ws.requestStop() : void ws.runBatch())}
      >
        {state.isConverting ? (
          <>
            <OctagonX size={18} />
            <span>{state.isStopping ? "Stopping…" : "Stop"}</span>
          </>
        ) : (
          <>
            <Sparkles size={18} />
            <span>{convertLabel(ready)}</span>
            <ArrowRight size={18} />
          </>
        )}
      </button>
      {finishedFolder !== "" && (
        <button type="button" class="secondary-button open-folder" onClick={() => ws.openOutputFolder()}>
          <FolderOpen size={15} />
          Open output folder
        </button>
      )}
      <p class="footnote">
        <Lock size={13} />
        No cloud • No upload limits • Runs offline
      </p>
    </section>
  );
}
