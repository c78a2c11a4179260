// The certificates of a subcontract and the certificate editor.
import { useCallback, useEffect, useState } from 'react';
import { saveDialog } from '../../api/bridge';
import { errorText, unwrapResult, type CommandResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { ScCertDetail, ScCertLine, ScCertRow, SubcontractDetail } from '../../api/subcontracts';
import { DataGrid } from '../../components/DataGrid';
import { Dialog } from '../../components/Dialog';
import { exportedText } from '../../components/exported';
import { ErrorText } from '../../components/ErrorText';
import { TextField } from '../../components/Field';
import { formatMoney, formatNumber, formatRate } from '../../components/decimalText';
import { labelOf } from '../../components/statusLabels';
import { ACTION_LABELS, certActions, changedQuantity, localToday, type RunChange } from './logic';

interface Props {
  detail: SubcontractDetail;
  writable: boolean;
  run: RunChange;
  certId: number | null;
  openCert: (id: number | null) => void;
  afterChange: () => Promise<void>;
}

export function CertificatesTab({ detail, writable, run, certId, openCert, afterChange }: Props) {
  const [starting, setStarting] = useState(false);
  return (
    <div className="sc-tab">
      <div className="sc-buttons">
        {writable && (
          <button type="button" className="btn" onClick={() => setStarting(true)}>
            New certificate
          </button>
        )}
        {detail.certificates.map((c) => (
          <button key={c.id} type="button" className={`sc-chip sc-chip-${c.status}`} onClick={() => openCert(c.id)}>
            No. {c.no} · {labelOf('subcontractCertificate', c.status)} · {formatMoney(c.due)}
          </button>
        ))}
      </div>
      {certId === null ? (
        <DataGrid<ScCertRow>
          label="Certificates"
          rows={detail.certificates}
          rowKey={(c) => c.id}
          onSelect={(key) => openCert(Number(key))}
          empty="No certificates yet."
          columns={[
            { key: 'no', header: 'No.', value: (c) => c.no, width: 50 },
            { key: 'cutoff', header: 'Cut-off', value: (c) => c.cutoff, width: 90 },
            { key: 'status', header: 'Status', value: (c) => labelOf('subcontractCertificate', c.status), width: 80 },
            ...(['gross', 'retention', 'recovery', 'netCum', 'net', 'vat', 'due', 'paid'] as const).map((k) => ({
              key: k,
              header: { gross: 'Gross', retention: 'Retention', recovery: 'Recovery', netCum: 'Net to date', net: 'Net', vat: 'VAT', due: 'Due', paid: 'Paid' }[k],
              value: (c: ScCertRow) => c[k],
              width: 85,
              align: 'right' as const,
              render: (c: ScCertRow) => formatMoney(c[k]),
            })),
          ]}
        />
      ) : (
        <CertEditor key={certId} certId={certId} writable={writable} afterChange={afterChange} close={() => openCert(null)} />
      )}
      {starting && (
        <NewCertPrompt
          onClose={() => setStarting(false)}
          create={async (cutoff) => {
            const id = await run((v) => api.startScCert(detail.row.id, v, cutoff));
            setStarting(false);
            if (id !== null) openCert(id);
          }}
        />
      )}
    </div>
  );
}

function NewCertPrompt({ onClose, create }: { onClose: () => void; create: (cutoff: string) => Promise<void> }) {
  const [cutoff, setCutoff] = useState(localToday());
  return (
    <Dialog
      title="New certificate"
      onClose={onClose}
      actions={
        <button type="button" className="btn btn-primary" onClick={() => void create(cutoff)}>
          Create
        </button>
      }
    >
      <TextField label="Cut-off (YYYY-MM-DD)" value={cutoff} onChange={setCutoff} autoFocusFirst />
    </Dialog>
  );
}

function CertEditor({ certId, writable, afterChange, close }: { certId: number; writable: boolean; afterChange: () => Promise<void>; close: () => void }) {
  const [cert, setCert] = useState<ScCertDetail | null>(null);
  const [error, setError] = useState('');
  const [exported, setExported] = useState('');
  const [confirming, setConfirming] = useState<string | null>(null);
  const [values, setValues] = useState({ mos: '', ded: '', dedNote: '', reference: '' });

  const load = useCallback(async () => {
    try {
      const c = unwrapResult(await api.getScCert(certId));
      setCert(c);
      setValues({ mos: c.mos, ded: c.ded, dedNote: c.dedNote, reference: c.summary.reference });
    } catch (e) {
      setError(errorText(e));
    }
  }, [certId]);
  useEffect(() => void load(), [load]);

  const change = async (run: (version: number) => Promise<CommandResult<unknown>>) => {
    if (!cert) return;
    try {
      unwrapResult(await run(cert.version));
      setError('');
      await afterChange();
    } catch (e) {
      setError(errorText(e));
    }
    await load();
  };
  const exportCert = async () => {
    if (!cert) return;
    const path = await saveDialog({ defaultPath: `Subcontract certificate ${cert.summary.no}.xlsx`, filters: [{ name: 'Excel workbook', extensions: ['xlsx'] }] });
    if (!path) return;
    try {
      unwrapResult(await api.exportScCertExcel(certId, path));
      setError('');
      setExported(exportedText(path));
    } catch (e) {
      setError(errorText(e));
    }
  };

  if (!cert) return error ? <ErrorText text={error} /> : <p className="window-note">Loading…</p>;
  const s = cert.summary;
  const editable = writable && cert.editable;
  const money: [string, string, boolean][] = [
    ['A  Work done', cert.a, false],
    ['B  Materials on site', cert.b, false],
    ['C  Gross', cert.c, true],
    ['Retention', cert.ret, false],
    ['Advance paid to the cut-off', cert.adv, false],
    ['Advance recovery', cert.rec, false],
    ['Deductions to date', cert.dedCum, false],
    ['Net to date', s.netCum, true],
    ['Previous net to date', cert.prevNet, false],
    ['Net this certificate', s.net, false],
    ['VAT', s.vat, false],
    ['Amount due', s.due, true],
  ];
  return (
    <section className="sc-cert" aria-label={`Certificate ${s.no}`}>
      <header className="sc-cert-head">
        <strong>Certificate {s.no}</strong> {labelOf('subcontractCertificate', s.status)} · cut-off {s.cutoff}
        <span className="sc-cert-actions">
          {writable &&
            certActions(s.status).map((a) => (
              <button key={a} type="button" className="btn" onClick={() => setConfirming(a)}>
                {ACTION_LABELS[a]}
              </button>
            ))}
          <button type="button" className="btn" onClick={() => void exportCert()}>
            Export…
          </button>
          <button type="button" className="btn" onClick={close}>
            Close
          </button>
        </span>
      </header>
      <ErrorText text={error} />
      {exported && <p className="muted" role="status">{exported}</p>}
      <div className="sc-cert-body">
        {cert.lines.length === 0 ? (
          <p className="window-note">Add BOQ lines to the subcontract first.</p>
        ) : (
          <div className="sc-lines">
          <table className="sc-table" aria-label="Certificate lines">
            <thead>
              <tr>
                {['Item', 'Description', 'Unit', 'Subcontract qty', 'Rate', 'Previous', 'This', 'To date', 'Amount'].map((h) => (
                  <th key={h}>{h}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {cert.lines.map((l) => (
                <CertLineRow key={l.lineId} line={l} editable={editable} send={(edit) => change((v) => api.setScCertQuantities(certId, v, [edit]))} />
              ))}
            </tbody>
          </table>
          </div>
        )}
        <aside className="sc-cert-side">
          <table className="sc-table sc-summary" aria-label="Certificate summary">
            <tbody>
              {money.map(([label, value, bold]) => (
                <tr key={label} className={bold ? 'sc-bold' : ''}>
                  <td>{label}</td>
                  <td className="num">{formatMoney(value)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <TextField label="Materials on site" value={values.mos} disabled={!editable} onChange={(v) => setValues((x) => ({ ...x, mos: v }))} />
          <TextField label="Deduction" value={values.ded} disabled={!editable} onChange={(v) => setValues((x) => ({ ...x, ded: v }))} />
          <TextField label="Deduction note" value={values.dedNote} disabled={!editable} onChange={(v) => setValues((x) => ({ ...x, dedNote: v }))} />
          <TextField label="Certificate ref." value={values.reference} disabled={!editable} onChange={(v) => setValues((x) => ({ ...x, reference: v }))} />
          {editable && (
            <button type="button" className="btn" onClick={() => void change((v) => api.setScCertValues(certId, v, values.mos, values.ded, values.dedNote, values.reference))}>
              Save values
            </button>
          )}
        </aside>
      </div>
      {confirming && (
        <Dialog
          title={`${ACTION_LABELS[confirming]} certificate ${s.no}`}
          onClose={() => setConfirming(null)}
          actions={
            <>
              <button type="button" className="btn" onClick={() => setConfirming(null)}>
                Cancel
              </button>
              <button
                type="button"
                className="btn btn-primary"
                onClick={async () => {
                  const action = confirming;
                  setConfirming(null);
                  await change((v) => api.transitionScCert(certId, v, action, null));
                }}
              >
                {ACTION_LABELS[confirming]}
              </button>
            </>
          }
        >
          <p>{confirming === 'certify' ? `Certify ${formatMoney(s.due)} due?` : `${ACTION_LABELS[confirming]} certificate ${s.no}?`}</p>
        </Dialog>
      )}
    </section>
  );
}

function CertLineRow({ line, editable, send }: { line: ScCertLine; editable: boolean; send: (edit: { lineId: number; qtyCum: string | null; thisQty: string | null }) => Promise<void> }) {
  const [typed, setTyped] = useState(line.qtyCum);
  useEffect(() => setTyped(line.qtyCum), [line.qtyCum]);
  const leave = () => {
    const edit = changedQuantity(line.lineId, line.qtyCum, typed);
    if (edit) void send(edit);
  };
  return (
    <tr>
      <td>{line.reference}</td>
      <td className="sc-wrap">{line.description}</td>
      <td>{line.unit}</td>
      <td className="num">{formatNumber(line.lineQty)}</td>
      <td className="num">{formatRate(line.rate)}</td>
      <td className="num">{formatNumber(line.prevQty)}</td>
      <td className="num">{formatNumber(line.thisQty)}</td>
      <td className={`num${line.over ? ' sc-over' : ''}`}>
        {editable ? (
          <input
            aria-label={`To date ${line.reference || line.description}`}
            className="sc-qty"
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            onBlur={leave}
            onKeyDown={(e) => {
              if (e.key === 'Enter') e.currentTarget.blur();
            }}
          />
        ) : (
          formatNumber(line.qtyCum)
        )}
      </td>
      <td className="num">{formatMoney(line.amountCum)}</td>
    </tr>
  );
}
