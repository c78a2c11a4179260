import { createRoot } from 'react-dom/client';
import { Dialog } from './Dialog';

const POINTS = [
  "Ask AI: the project's key figures, executive summary, attention points, bills and the variation, application, subcontract and claims tables — and the text of a document you attach.",
  'Contract and BOQ readers: the text of the PDF you choose.',
  "Rate suggestions: the item's reference, description and unit, and the matching rates from your rate library.",
  'Audit narratives: the audit findings and amounts at risk.',
];

function AiConsentDialog({ onDone }: { onDone: (agreed: boolean) => void }) {
  return (
    <Dialog
      title="What is sent to the AI assistant"
      onClose={() => onDone(false)}
      width={560}
      actions={
        <>
          <button type="button" className="btn" data-autofocus onClick={() => onDone(false)}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={() => onDone(true)}>
            I agree — send
          </button>
        </>
      }
    >
      <p>Requests go to the service set in AI assistant settings. Only what each feature needs is sent:</p>
      <ul>
        {POINTS.map((point) => (
          <li key={point}>{point}</li>
        ))}
      </ul>
      <p>Nothing the assistant returns changes your data until you confirm it. You will not be asked again.</p>
    </Dialog>
  );
}

/** Shows what is sent to the AI assistant; true for "I agree — send", false for Cancel, Escape or closing. */
export function askAiConsent(): Promise<boolean> {
  return new Promise((resolve) => {
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    const onDone = (agreed: boolean) => {
      resolve(agreed);
      queueMicrotask(() => {
        root.unmount();
        host.remove();
      });
    };
    root.render(<AiConsentDialog onDone={onDone} />);
  });
}
