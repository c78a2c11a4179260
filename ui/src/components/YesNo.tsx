import { createRoot } from 'react-dom/client';
import { Dialog } from './Dialog';

function YesNo({ question, onDone }: { question: string; onDone: (yes: boolean) => void }) {
  return (
    <Dialog
      title="Confirm"
      onClose={() => onDone(false)}
      width={440}
      actions={
        <>
          <button type="button" className="btn" onClick={() => onDone(false)}>
            No
          </button>
          <button type="button" className="btn btn-primary" onClick={() => onDone(true)}>
            Yes
          </button>
        </>
      }
    >
      <p>{question}</p>
    </Dialog>
  );
}

/** Puts a question to the user in a modal dialog (Yes has the focus, so Enter answers yes); true for Yes, false for No or Escape. */
export function askYesNo(question: string): Promise<boolean> {
  return new Promise((resolve) => {
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    const onDone = (yes: boolean) => {
      resolve(yes);
      // Unmount after the click that answered has finished.
      queueMicrotask(() => {
        root.unmount();
        host.remove();
      });
    };
    root.render(<YesNo question={question} onDone={onDone} />);
  });
}
