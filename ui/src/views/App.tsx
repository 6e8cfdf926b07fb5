import { useEffect, useRef, useState } from "preact/hooks";
import { batchFraction, currentEntry } from "../state/model";
import { windowTitle } from "../state/labels";
import type { Workspace } from "../state/workspace";
import { CompareView } from "./compare/CompareView";
import { ConfirmDialog } from "./ConfirmDialog";
import { ConverterView } from "./ConverterView";
import { Footer, Heading, NoticeBar, Sidebar, Topbar } from "./Frame";
import { QueueView } from "./QueueView";
import { useShortcuts } from "./use-shortcuts";
import { useWorkspace } from "./use-workspace";

export function App({ ws }: { ws: Workspace }) {
  const state = useWorkspace(ws);
  // The entry the compare view shows, while it is open, and the control that opened it.
  const [compareId, setCompareId] = useState<string | null>(null);
  const opener = useRef<HTMLElement | null>(null);
  // Subscribed once while the page lives; released if the component ever goes away.
  useEffect(() => ws.attachDragDrop(), [ws]);

  // An entry that went away (or was never readable) has nothing to compare.
  const comparing = compareId !== null && state.entries.some((e) => e.id === compareId && e.info !== undefined);
  useShortcuts(ws, comparing);

  // The window title carries the batch's share, so it shows in the task bar.
  const title = windowTitle(state.isConverting ? Math.round(batchFraction(state) * 100) : null);
  useEffect(() => {
    document.title = title;
    void ws.setTitle(title);
  }, [title]);

  const openCompare = (trigger: HTMLElement) => {
    const entry = currentEntry(state);
    if (entry?.info === undefined) return;
    opener.current = trigger;
    setCompareId(entry.id);
  };

  // Focus goes back where it came from once the page behind is live again.
  useEffect(() => {
    if (comparing || opener.current === null) return;
    const back = opener.current.isConnected ? opener.current : document.querySelector<HTMLElement>(".preview-open");
    opener.current = null;
    if (compareId !== null) setCompareId(null);
    back?.focus();
  }, [comparing]);

  return (
    <>
      <div class="app-frame" inert={comparing || state.confirming !== null}>
        <Sidebar state={state} ws={ws} />
        <main class="main-area">
          <Topbar view={state.view} />
          <div class="content">
            <Heading view={state.view} />
            {state.notice !== null && <NoticeBar text={state.notice} onDismiss={() => ws.dismissNotice()} />}
            {state.view === "converter" ? (
              <ConverterView state={state} ws={ws} onCompare={openCompare} />
            ) : (
              <QueueView state={state} ws={ws} />
            )}
            <Footer />
          </div>
        </main>
      </div>
      {comparing && compareId !== null && (
        <CompareView
          state={state}
          entryId={compareId}
          render={(args) => ws.renderPreview(args)}
          onShowInFolder={(path) => ws.showInFolder(path)}
          onStep={(id) => {
            setCompareId(id);
            ws.select(id);
          }}
          onClose={() => setCompareId(null)}
        />
      )}
      {state.confirming !== null && (
        <ConfirmDialog asked={state.confirming} onYes={() => ws.confirm()} onNo={() => ws.dismissConfirmation()} />
      )}
    </>
  );
}
