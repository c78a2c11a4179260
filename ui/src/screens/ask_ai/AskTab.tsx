// The Ask tab: a question about the one open project and/or an attached
// document. The answer comes from a remote service and is shown as plain text.
import { useId, useState } from 'react';
import { openDialog } from '../../api/bridge';
import { errorText } from '../../api/client';
import { api } from '../../api/generated/api';
import { aiCall } from '../../app/aiCall';
import type { OpenProject } from '../../app/projects';
import { BusyButton } from '../../components/BusyButton';
import { ErrorText } from '../../components/ErrorText';
import { DOCUMENT_FILTER, QUESTION_PLACEHOLDER, askIntro, canAsk, fileName } from './logic';

export function AskTab({ project }: { project: OpenProject | null }) {
  const questionId = useId();
  const [question, setQuestion] = useState('');
  const [document, setDocument] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [answer, setAnswer] = useState('');
  const [error, setError] = useState('');

  const attach = async () => {
    const path = await openDialog({ filters: [DOCUMENT_FILTER] });
    if (path) setDocument(path);
  };

  const ask = async () => {
    setRunning(true);
    setError('');
    try {
      const reply = await aiCall(() => api.aiAsk(project?.id ?? null, question, document));
      if (reply?.status === 'ok') setAnswer(reply.data);
      else if (reply) setError(reply.error.message);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="ask-tab">
      <p className="window-note">{askIntro(project)}</p>
      <div className="field">
        <label htmlFor={questionId}>Question</label>
        <textarea id={questionId} rows={4} placeholder={QUESTION_PLACEHOLDER} value={question} onChange={(e) => setQuestion(e.target.value)} />
      </div>
      <div className="ask-actions">
        <button type="button" className="btn" onClick={() => void attach()}>
          {document ? 'Change document…' : 'Attach a document…'}
        </button>
        {document && (
          <span className="ask-document">
            {fileName(document)}
            <button type="button" className="btn btn-small" aria-label="Remove the document" onClick={() => setDocument(null)}>
              ✕
            </button>
          </span>
        )}
        <BusyButton
          primary
          busy={running}
          disabled={!canAsk({ running, question, hasProject: project !== null, hasDocument: document !== null })}
          onClick={() => void ask()}
        >
          {running ? 'Asking…' : 'Ask'}
        </BusyButton>
      </div>
      {answer && (
        <div className="ask-answer" role="region" aria-label="Answer">
          {answer}
        </div>
      )}
      <ErrorText text={error} />
    </div>
  );
}
