// The queue view: every entry with its status and where its output went.
import { ArrowRight, FileImage, Files, Trash2 } from "lucide-preact";
import { queueOutputText, queueOutputTitle, queueStatusText } from "../state/labels";
import { doneCount, type FileEntry, type WorkspaceState } from "../state/model";
import { outcomeText } from "../state/outcome";
import type { Workspace } from "../state/workspace";

function QueueRow({ entry, ws }: { entry: FileEntry; ws: Workspace }) {
  const result = entry.result;
  return (
    <div class="queue-row">
      <span class="queue-filename" title={entry.path}>
        <FileImage size={17} />
        <span>{entry.name}</span>
      </span>
      <span>
        <span class={`queue-status ${entry.status}`}>{queueStatusText(entry.status)}</span>
      </span>
      <span class="queue-output">
        {result && entry.error === undefined ? (
          <button
            type="button"
            class="output-path output-link"
            title={`Show ${result.outputPath} in its folder`}
            onClick={() => ws.showInFolder(result.outputPath)}
          >
            {queueOutputText(entry)}
          </button>
        ) : (
          <span class="output-path" title={queueOutputTitle(entry)}>
            {queueOutputText(entry)}
          </span>
        )}
        {entry.result && <small class="queue-outcome">{outcomeText(entry)}</small>}
      </span>
    </div>
  );
}

export function QueueView({ state, ws }: { state: WorkspaceState; ws: Workspace }) {
  const total = state.entries.length;
  const done = doneCount(state);
  const figures: [string, number][] = [
    ["TOTAL FILES", total],
    ["COMPLETED", done],
    ["AWAITING / FAILED", total - done],
  ];
  return (
    <section class="panel queue-panel">
      <div class="panel-title">
        <span class="step">ALL</span>
        <h2>Processing History</h2>
        <div class="panel-aside">
          <button type="button" class="text-button" disabled={state.isConverting} onClick={() => ws.clearFinished()}>
            <Trash2 size={15} />
            Clear finished
          </button>
        </div>
      </div>
      <div class="queue-stats">
        {figures.map(([label, value]) => (
          <div class="queue-stat" key={label}>
            <span>{label}</span>
            <strong>{value}</strong>
          </div>
        ))}
      </div>
      <div class="queue-table">
        <div class="queue-head">
          <span>IMAGE</span>
          <span>STATUS</span>
          <span>OUTPUT / MESSAGE</span>
        </div>
        {total === 0 ? (
          <div class="empty-queue">
            <Files size={35} />
            <strong>No images in the queue</strong>
            <span>Add pictures from the converter workspace to get started.</span>
            <button type="button" class="secondary-button" onClick={() => ws.setView("converter")}>
              Go to converter
              <ArrowRight size={15} />
            </button>
          </div>
        ) : (
          state.entries.map((entry) => <QueueRow key={entry.id} entry={entry} ws={ws} />)
        )}
      </div>
    </section>
  );
}
