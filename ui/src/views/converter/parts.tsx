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

// A panel's icon button; its label is both what a screen reader says and the tooltip.
export function IconButton(props: {
  label: string;
  disabled?: boolean;
  onClick: () => void;
  children: ComponentChildren;
}) {
  return (
    <button
      type="button"
      class="icon-button"
      title={props.label}
      aria-label={props.label}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.children}
    </button>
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
