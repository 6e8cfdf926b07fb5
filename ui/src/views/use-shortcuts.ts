// The window's keyboard shortcuts: Ctrl+O adds files, Ctrl+Enter converts, Escape stops a batch
// (after asking), Ctrl+Q quits (after asking while a batch runs).
import { useEffect, useRef } from "preact/hooks";
import { primaryEnabled } from "../state/model";
import type { Workspace } from "../state/workspace";

export function useShortcuts(ws: Workspace, busy: boolean): void {
  // Read at key time: the compare view and the question own the keys while they are up.
  const blocked = useRef(busy);
  blocked.current = busy;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || blocked.current || ws.state.confirming !== null) return;
      const ctrl = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (ctrl && key === "o") {
        event.preventDefault();
        void ws.browseFiles();
      } else if (ctrl && key === "enter") {
        event.preventDefault();
        if (!ws.state.isConverting && primaryEnabled(ws.state, ws.inShell)) void ws.runBatch();
      } else if (ctrl && key === "q") {
        event.preventDefault();
        ws.requestQuit();
      } else if (key === "escape" && ws.state.isConverting) {
        event.preventDefault();
        ws.askStop();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [ws]);
}
