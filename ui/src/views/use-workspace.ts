import { useSyncExternalStore } from "preact/compat";
import type { WorkspaceState } from "../state/model";
import type { Workspace } from "../state/workspace";

// The workspace's current state; the calling component redraws whenever the store replaces it.
export function useWorkspace(ws: Workspace): WorkspaceState {
  return useSyncExternalStore(ws.subscribe, ws.getSnapshot);
}
