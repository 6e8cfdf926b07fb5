// Pieces shared by the converter view's panels.
import { CircleCheck, CircleSlash, LoaderCircle } from "lucide-preact";
import type { ComponentChildren } from "preact";
import type { FileEntry, WorkspaceState } from "../../state/model";
import type { Workspace } from "../../state/workspace";

export type Props = { state: WorkspaceState; ws: Workspace };
export type ConverterProps = Props & { onCompare: (trigger: HTMLElement) => void };

export function PanelTitle(props: { step: string; heading: string; children?: ComponentChildren }) {
  return (
    <div class="panel-title">
      <span class="step">{props.step}</span>
      <h2>{props.heading}</h2>
      <div class="panel-aside">{props.children}</div>
    </div>
  );
}

export function StatusMark({ entry }: { entry: FileEntry }) {
  switch (entry.status) {
    case "done":
      return <CircleCheck size={18} class="status-success" aria-label="Converted" />;
    case "converting":
      return <LoaderCircle size={18} class="spin" />;
    case "stopped":
      return <CircleSlash size={18} class="status-stopped" aria-label="Stopped" />;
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
