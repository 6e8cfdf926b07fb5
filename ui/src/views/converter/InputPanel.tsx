// Panel 01: the drop zone and the list of source images.
import { FileImage, Image, Plus, X } from "lucide-preact";
import type { JSX } from "preact";
import { currentEntry, folderHint, type FileEntry, type WorkspaceState } from "../../state/model";
import { entryMetaText, filesAddedText, progressText } from "../../state/labels";
import { outcomeText } from "../../state/outcome";
import type { Workspace } from "../../state/workspace";
import { PanelTitle, StatusMark, type Props } from "./parts";

// The line under the name: what the file is, then what is happening to it or came of it.
function EntryLines({ entry, state }: { entry: FileEntry; state: WorkspaceState }) {
  const folder = folderHint(entry, state.entries);
  return (
    <>
      <small class="file-meta">{entryMetaText(entry)}</small>
      {folder !== null && (
        <small class="file-folder" title={entry.path}>
          in {folder}
        </small>
      )}
      {entry.status === "converting" && <small class="file-progress">{progressText(entry.progress)}</small>}
      {entry.status === "stopped" && <small class="file-stopped">Stopped</small>}
      {entry.result && entry.status !== "converting" && <small class="file-outcome">{outcomeText(entry)}</small>}
    </>
  );
}

function EntryRow({
  entry,
  state,
  ws,
  selected,
}: {
  entry: FileEntry;
  state: WorkspaceState;
  ws: Workspace;
  selected: boolean;
}) {
  // One Tab stop per row: the row's own button. Delete removes the file from there; the small
  // remove button is for the mouse.
  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLButtonElement>) => {
    if ((event.key === "Delete" || event.key === "Backspace") && !state.isConverting) {
      event.preventDefault();
      const rows = [...document.querySelectorAll<HTMLElement>(".file-select")];
      const at = rows.indexOf(event.currentTarget);
      ws.removeFile(entry.id);
      // The focus moves to the row that takes this one's place.
      requestAnimationFrame(() => {
        const after = [...document.querySelectorAll<HTMLElement>(".file-select")];
        (after[Math.min(at, after.length - 1)] ?? document.querySelector<HTMLElement>(".dropzone"))?.focus();
      });
    }
  };
  return (
    <li class={selected ? "file-item selected" : "file-item"}>
      <button
        type="button"
        class="file-select"
        aria-current={selected ? "true" : undefined}
        aria-keyshortcuts="Delete"
        onClick={() => ws.select(entry.id)}
        onKeyDown={onKeyDown}
      >
        <span class="file-thumb">
          <FileImage size={20} />
        </span>
        <span class="file-text">
          <strong class="file-name" title={entry.name}>
            {entry.name}
          </strong>
          <EntryLines entry={entry} state={state} />
        </span>
      </button>
      <StatusMark entry={entry} />
      <button
        type="button"
        class="small-icon-button"
        title="Remove (Delete)"
        aria-label={`Remove ${entry.name}`}
        tabIndex={-1}
        disabled={state.isConverting}
        onClick={() => ws.removeFile(entry.id)}
      >
        <X size={15} />
      </button>
    </li>
  );
}

export function InputPanel({ state, ws }: Props) {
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
        aria-keyshortcuts="Control+O"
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
          <EntryRow key={entry.id} entry={entry} state={state} ws={ws} selected={entry === current} />
        ))}
      </ul>
    </section>
  );
}
