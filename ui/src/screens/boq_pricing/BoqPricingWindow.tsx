// BOQ pricing of the open project: suggested rates for its unpriced items
// from the rate library and from the user's other projects, the rate to
// accept per item, accepting the chosen rates into the BOQ as one undoable
// edit, saving the BOQ's rates to the library, and the "My rate library" dialog.
import { useEffect, useState } from 'react';
import { onCommand } from '../../api/bus';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { Suggestion } from '../../api/pricing';
import { aiCall } from '../../app/aiCall';
import { useApp } from '../../app/AppContext';
import { canWriteFor } from '../../app/access';
import { useProjectData } from '../../app/useProjectData';
import { BusyButton } from '../../components/BusyButton';
import { ErrorText } from '../../components/ErrorText';
import { TextField } from '../../components/Field';
import { NeedsProject } from '../../components/NeedsProject';
import { RateLibraryDialog } from './RateLibraryDialog';
import { ALL_PRICED, FOOTNOTE, GOOD_CONFIDENCE, acceptLabel, acceptPairs, acceptedText, aiRateText, minConfidenceArg, pricedItemIds, savedText } from './logic';
import './boq_pricing.css';
import { loadBoqIn } from '../../app/useBoqItems';

export function BoqPricingWindow() {
  const { openProjects } = useApp();
  const [libraryOpen, setLibraryOpen] = useState(false);
  useEffect(() => onCommand((name) => name === 'pricing:library' && setLibraryOpen(true), 'boq_pricing'), []);
  return (
    <>
      {openProjects.length === 1 ? (
        <PricingScreen key={openProjects[0].id} projectId={openProjects[0].id} onLibrary={() => setLibraryOpen(true)} />
      ) : (
        <NeedsProject what="BOQ pricing" />
      )}
      {libraryOpen && <RateLibraryDialog onClose={() => setLibraryOpen(false)} />}
    </>
  );
}

function PricingScreen({ projectId, onLibrary }: { projectId: number; onLibrary: () => void }) {
  const { session } = useApp();
  const writable = canWriteFor(session, 'boq_pricing');
  const [minText, setMinText] = useState('30');
  const [chosen, setChosen] = useState<Map<number, string>>(new Map());
  const [picked, setPicked] = useState<Map<number, number>>(new Map());
  const [notice, setNotice] = useState('');
  const [saveError, setSaveError] = useState('');
  const [saving, setSaving] = useState(false);
  // The assistant's answer per item, and the item whose question is running.
  const [aiRates, setAiRates] = useState<Map<number, string>>(new Map());
  const [asking, setAsking] = useState<number | null>(null);
  const data = useProjectData<Suggestion[]>(projectId, async (id) => unwrapResult(await api.suggestRates(id, null, minConfidenceArg(minText))) as Suggestion[]);
  const { reload } = data;
  // The window's own handler (above) takes the commands queued for it; this one hears broadcasts only.
  useEffect(() => onCommand((name) => name === 'refresh' && void reload()), [reload]);

  const choose = (itemId: number, rate: string, candidate: number | null) => {
    setChosen((old) => new Map(old).set(itemId, rate));
    setPicked((old) => {
      const next = new Map(old);
      if (candidate === null) next.delete(itemId);
      else next.set(itemId, candidate);
      return next;
    });
  };

  const askAssistant = async (itemId: number) => {
    setNotice('');
    setSaveError('');
    setAsking(itemId);
    try {
      const reply = await aiCall(() => api.aiSuggestRate(projectId, itemId));
      if (reply?.status === 'ok') {
        choose(itemId, reply.data.rate, null);
        setAiRates((old) => new Map(old).set(itemId, aiRateText(reply.data)));
      } else if (reply) {
        setSaveError(reply.error.message);
      }
    } catch (e) {
      setSaveError(errorText(e));
    } finally {
      setAsking(null);
    }
  };

  const pairs = acceptPairs(chosen);
  const accept = async () => {
    setNotice('');
    setSaveError('');
    const n = pairs.length;
    if (await data.change((v) => api.acceptRates(projectId, v, pairs))) {
      setChosen(new Map());
      setPicked(new Map());
      setNotice(acceptedText(n));
    }
  };

  const saveToLibrary = async () => {
    setNotice('');
    setSaveError('');
    setSaving(true);
    try {
      const boq = unwrapResult(await loadBoqIn('boq_pricing', projectId));
      setNotice(savedText(unwrapResult(await api.addItemsToLibrary(projectId, pricedItemIds(boq.items))) as number));
    } catch (e) {
      setSaveError(errorText(e));
      setNotice(savedText(0));
    } finally {
      setSaving(false);
    }
  };

  const rows = data.data;
  return (
    <div className="pricing-window">
      <div className="screen-toolbar" role="toolbar" aria-label="BOQ pricing">
        <div className="pricing-min">
          <TextField label="Minimum confidence %" value={minText} onChange={setMinText} inputMode="numeric" />
        </div>
        <button type="button" className="btn" onClick={() => void reload()}>
          Find rates
        </button>
        <button type="button" className="btn" onClick={onLibrary}>
          My rate library…
        </button>
        {writable && (
          <BusyButton busy={saving} onClick={() => void saveToLibrary()}>
            Save this BOQ's rates to the library
          </BusyButton>
        )}
        {writable && pairs.length > 0 && (
          <button type="button" className="btn btn-primary" onClick={() => void accept()}>
            {acceptLabel(pairs.length)}
          </button>
        )}
      </div>
      <ErrorText text={saveError || data.error} />
      {notice && (
        <p className="pricing-notice" role="status">
          {notice}
        </p>
      )}
      {rows && rows.length === 0 && <p className="muted">{ALL_PRICED}</p>}
      {rows && rows.length > 0 && (
        <table className="pricing-table" aria-label="Rate suggestions">
          <thead>
            <tr>
              <th>Item</th>
              <th>Description</th>
              <th>Unit</th>
              <th>Suggestions (confidence · source)</th>
              <th>Rate to accept</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((s) => (
              <tr key={s.itemId}>
                <td>{s.ref}</td>
                <td className="pricing-description">{s.description}</td>
                <td>{s.unit}</td>
                <td>
                  {aiRates.has(s.itemId) && <p className="pricing-ai">{aiRates.get(s.itemId)}</p>}
                  {s.candidates.length === 0 && <span className="muted">no match</span>}
                  {s.candidates.map((c, i) => (
                    <label key={i} className="pricing-candidate">
                      <input
                        type="radio"
                        name={`candidate-${s.itemId}`}
                        checked={picked.get(s.itemId) === i}
                        disabled={!writable}
                        onChange={() => choose(s.itemId, c.rate, i)}
                      />
                      <span>
                        <strong>{c.rate}</strong>{' '}
                        <span className={c.confidence >= GOOD_CONFIDENCE ? 'pricing-good' : undefined}>{c.confidence} %</span> · {c.source}
                        <span className="pricing-origin muted">
                          {c.code} {c.description} ({c.unit})
                        </span>
                      </span>
                    </label>
                  ))}
                </td>
                <td>
                  <input
                    className="pricing-rate"
                    aria-label={`Rate to accept for ${s.ref || s.description}`}
                    disabled={!writable}
                    value={chosen.get(s.itemId) ?? ''}
                    onChange={(e) => choose(s.itemId, e.target.value, null)}
                  />
                  {writable && (
                    <BusyButton
                      className="btn-small pricing-ask"
                      busy={asking === s.itemId}
                      disabled={asking !== null}
                      aria-label={`Ask the AI assistant about ${s.ref || s.description}`}
                      onClick={() => void askAssistant(s.itemId)}
                    >
                      Ask the AI assistant
                    </BusyButton>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <p className="pricing-footnote muted">{FOOTNOTE}</p>
    </div>
  );
}
