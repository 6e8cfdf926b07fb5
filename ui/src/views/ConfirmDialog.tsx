// The page's one question: asked before stopping a batch from the keyboard or quitting during one.
import { useEffect, useRef } from "preact/hooks";
import type { Confirmation } from "../state/model";

const QUESTIONS: Record<Confirmation, { title: string; body: string; yes: string }> = {
  stop: {
    title: "Stop converting?",
    body: "The file in progress is abandoned and nothing of it is written. The files not started stay in the queue.",
    yes: "Stop",
  },
  quit: {
    title: "Quit while converting?",
    body: "The file in progress is abandoned and nothing of it is written. The files not started are not converted.",
    yes: "Quit",
  },
};

export function ConfirmDialog(props: { asked: Confirmation; onYes: () => void; onNo: () => void }) {
  const question = QUESTIONS[props.asked];
  const keep = useRef<HTMLButtonElement>(null);
  // The safe answer has the focus: Enter on a stray key press keeps the batch going.
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    keep.current?.focus();
    return () => before?.focus();
  }, [props.asked]);
  return (
    <div class="confirm-backdrop">
      <div
        class="confirm-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-title"
        aria-describedby="confirm-body"
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            props.onNo();
          }
        }}
      >
        <h2 id="confirm-title">{question.title}</h2>
        <p id="confirm-body">{question.body}</p>
        <div class="confirm-actions">
          <button type="button" class="secondary-button" ref={keep} onClick={props.onNo}>
            Keep converting
          </button>
          <button type="button" class="primary-button confirm-yes" onClick={props.onYes}>
            {question.yes}
          </button>
        </div>
      </div>
    </div>
  );
}
