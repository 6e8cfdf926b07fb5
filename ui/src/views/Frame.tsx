// The frame around both views: sidebar, top bar, heading, notice bar and footer.
import {
  Activity,
  Check,
  CircleHelp,
  Files,
  Image,
  Layers,
  Lock,
  ShieldCheck,
  Sparkles,
  WandSparkles,
  X,
} from "lucide-preact";
import type { ComponentChildren } from "preact";
import type { View, WorkspaceState } from "../state/model";
import type { Workspace } from "../state/workspace";

export function BrandMark() {
  return (
    <svg width="29" height="29" viewBox="0 0 32 32" fill="none" aria-hidden="true">
      <path d="M16 3 29 26H3Z" stroke="#fff" stroke-width="2.8" stroke-linejoin="round" />
      <path d="M16 10 23 23H9Z" fill="#fff" />
    </svg>
  );
}

function NavItem(props: {
  view: View;
  current: View;
  label: string;
  icon: ComponentChildren;
  count?: number;
  onPick: (v: View) => void;
}) {
  const active = props.view === props.current;
  return (
    <button
      type="button"
      class={active ? "nav-item active" : "nav-item"}
      title={props.label}
      aria-current={active ? "page" : undefined}
      onClick={() => props.onPick(props.view)}
    >
      {props.icon}
      <span class="nav-label">{props.label}</span>
      {props.count !== undefined && props.count > 0 && <span class="nav-count">{props.count}</span>}
    </button>
  );
}

export function Sidebar({ state, ws }: { state: WorkspaceState; ws: Workspace }) {
  const pick = (v: View) => ws.setView(v);
  // Each tool takes the user to where it is used.
  const tools: [ComponentChildren, string, () => void][] = [
    [<WandSparkles size={18} />, "Vector Tracing", () => (ws.setFormat("svg"), ws.setView("converter"))],
    [<Image size={18} />, "Image Conversion", () => (ws.setFormat("png"), ws.setView("converter"))],
    [<Files size={18} />, "Batch Processing", () => ws.setView("queue")],
  ];
  return (
    <aside class="sidebar">
      <div class="branding">
        <div class="brand-mark">
          <BrandMark />
        </div>
        <div class="brand-text">
          <div class="brand-title">
            Pic<span>taro</span>
          </div>
          <div class="brand-meta">
            PRO <span class="meta-dot" /> QUORVEL
          </div>
        </div>
      </div>
      <div class="section-label">WORKSPACE</div>
      <nav class="nav">
        <NavItem
          view="converter"
          current={state.view}
          label="Converter"
          icon={<Layers size={19} strokeWidth={1.8} />}
          onPick={pick}
        />
        <NavItem
          view="queue"
          current={state.view}
          label="Batch Queue"
          icon={<Files size={19} strokeWidth={1.8} />}
          count={state.entries.length}
          onPick={pick}
        />
      </nav>
      <div class="section-label tools-label">YOUR TOOLKIT</div>
      <div class="toolkit">
        {tools.map(([icon, text, go]) => (
          <button type="button" class="toolkit-row" key={text} onClick={go}>
            {icon}
            <span>{text}</span>
            <Check size={14} class="toolkit-check" />
          </button>
        ))}
      </div>
      <div class="sidebar-bottom">
        <div class="privacy-tile">
          <ShieldCheck size={20} />
          <div>
            <strong>Private by design</strong>
            <span>Files stay on your computer</span>
          </div>
        </div>
        <div class="edition">
          <span>PICTARO PRO</span>
          <span>v{__PICTARO_VERSION__}</span>
        </div>
      </div>
    </aside>
  );
}

export function Topbar({ view }: { view: View }) {
  return (
    <header class="topbar">
      <div class="breadcrumb">
        <span class="crumb">Workspace</span>
        <span class="slash">/</span>
        <strong>{view === "converter" ? "Image Converter" : "Batch Queue"}</strong>
      </div>
      <div class="topbar-actions">
        <div class="offline">
          <span class="offline-dot" />
          OFFLINE ENGINE
        </div>
        <span class="separator" />
        <div class="avatar" title="Quorvel" aria-hidden="true">
          QV
        </div>
      </div>
    </header>
  );
}

export function Heading({ view }: { view: View }) {
  const converter = view === "converter";
  return (
    <section class="heading">
      <div>
        <div class="eyebrow">
          <Sparkles size={14} />
          CREATE WITHOUT LIMITS
        </div>
        <h1>{converter ? "Image Conversion Studio" : "Batch Processing Queue"}</h1>
        <p>
          {converter
            ? "Turn everyday images into professional, scalable vector artwork."
            : "Manage your imports, review completed work, and export your next batch."}
        </p>
      </div>
      <div class="heading-tag">
        <Lock size={15} />
        100% local processing
      </div>
    </section>
  );
}

export function NoticeBar({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  return (
    <div class="notice" role="status">
      <CircleHelp size={16} />
      <span class="notice-text">{text}</span>
      <button type="button" class="notice-dismiss" aria-label="Dismiss notice" onClick={onDismiss}>
        <X size={16} />
      </button>
    </div>
  );
}

export function Footer() {
  return (
    <footer class="footer">
      <span class="credit">
        <Activity size={14} />
        Engine: Linewise + Pictaro imaging
      </span>
      <span>Designed by Quorvel</span>
    </footer>
  );
}
