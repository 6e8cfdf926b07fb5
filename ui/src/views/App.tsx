import { useEffect, useRef, useState } from "preact/hooks";
import { currentEntry } from "../state/model";
import type { Workspace } from "../state/workspace";
import { CompareView } from "./CompareView";
import { ConverterView } from "./ConverterView";
import { Footer, Heading, NoticeBar, Sidebar, Topbar } from "./Frame";
import { QueueView } from "./QueueView";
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
      <div class="app-frame" inert={comparing}>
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
          onStep={(id) => {
            setCompareId(id);
            ws.select(id);
          }}
          onClose={() => setCompareId(null)}
        />
      )}
    </>
  );
}
