// The one place that knows how the desktop shell exposes itself to the page: a frozen object on
// the global scope, injected before any page script runs. Nothing else reads the global.
import type { DialogAnswer, DragDropEvent, OpenDialogOptions, Unsubscribe } from "./records";

export interface PictaroShell {
  readonly present: true;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  openDialog(options: OpenDialogOptions): Promise<DialogAnswer>;
  onDragDrop(callback: (event: DragDropEvent) => void): Promise<Unsubscribe>;
  // Desktop services; an older shell may lack them, so the client checks before calling.
  openPath?(path: string): Promise<unknown>;
  showInFolder?(path: string): Promise<unknown>;
  notify?(title: string, body: string): Promise<unknown>;
  startDrag?(path: string): Promise<unknown>;
  quit?(): Promise<unknown>;
  setTitle?(title: string): Promise<unknown>;
  loadSettings?(): Promise<unknown>;
  saveSettings?(settings: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __PICTARO__?: PictaroShell;
  }
}

export function findShell(scope: { __PICTARO__?: PictaroShell | undefined } | undefined): PictaroShell | null {
  const shell = scope?.__PICTARO__;
  return shell !== undefined && shell !== null && shell.present === true ? shell : null;
}
