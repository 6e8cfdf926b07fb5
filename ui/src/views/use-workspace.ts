import { useEffect, useState } from "preact/hooks";
import type { WorkspaceState } from "../state/model";
import type { Workspace } from "../state/workspace";

// Redraws the calling component after every change of the workspace.
export function useWorkspace(ws: Workspace): WorkspaceState {
  const [, setTick] = useState(0);
  useEffect(() => ws.subscribe(() => setTick((t) => t + 1)), [ws]);
  return ws.state;
}
