import { useEffect } from "preact/hooks";
import type { Workspace } from "../state/workspace";
import { ConverterView } from "./ConverterView";
import { Footer, Heading, NoticeBar, Sidebar, Topbar } from "./Frame";
import { QueueView } from "./QueueView";
import { useWorkspace } from "./use-workspace";

export function App({ ws }: { ws: Workspace }) {
  const state = useWorkspace(ws);
  // Subscribed once while the page lives; released if the component ever goes away.
  useEffect(() => ws.attachDragDrop(), [ws]);
  return (
    <div class="app-frame">
      <Sidebar state={state} ws={ws} />
      <main class="main-area">
        <Topbar view={state.view} />
        <div class="content">
          <Heading view={state.view} />
          {state.notice !== null && <NoticeBar text={state.notice} onDismiss={() => ws.dismissNotice()} />}
          {state.view === "converter" ? <ConverterView state={state} ws={ws} /> : <QueueView state={state} ws={ws} />}
          <Footer />
        </div>
      </main>
    </div>
  );
}
