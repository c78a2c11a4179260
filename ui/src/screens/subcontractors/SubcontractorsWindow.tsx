// The subcontracts of the open project: the subcontractor pool, each
// subcontract's terms and BOQ lines, its certificates with the certificate
// editor, its payments, the check of a subcontractor's application, the
// certificate workbook and the push into the draft payment application.
import { useCallback, useEffect, useRef, useState } from 'react';
import { onCommand } from '../../api/bus';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { ItemRow } from '../../api/boq';
import type { Subcontractor, SubcontractDetail, SubcontractInput, SubcontractRow } from '../../api/subcontracts';
import { useApp } from '../../app/AppContext';
import { useProjectData } from '../../app/useProjectData';
import { DataGrid } from '../../components/DataGrid';
import { ErrorText } from '../../components/ErrorText';
import { NeedsProject } from '../../components/NeedsProject';
import { Tabs } from '../../components/Tabs';
import { formatMoney } from '../../components/decimalText';
import { CertificatesTab } from './CertificatesTab';
import { LinesTab } from './LinesTab';
import { PaymentsTab } from './PaymentsTab';
import { PoolDialog } from './PoolDialog';
import { TermsTab } from './TermsTab';
import { VerifyTab } from './VerifyTab';
import { listSums, type RunChange } from './logic';
import './subcontractors.css';
import { loadBoqIn } from '../../app/useBoqItems';

export function SubcontractorsWindow() {
  const { openProjects } = useApp();
  if (openProjects.length !== 1) return <NeedsProject what="subcontractors" />;
  return <SubcontractsScreen key={openProjects[0].id} projectId={openProjects[0].id} />;
}

function SubcontractsScreen({ projectId }: { projectId: number }) {
  const { canWrite } = useApp();
  const writable = canWrite('subcontractors');
  const data = useProjectData<SubcontractRow[]>(projectId, async (id) => unwrapResult(await api.listSubcontracts(id)));
  const [pool, setPool] = useState<Subcontractor[]>([]);
  const [items, setItems] = useState<ItemRow[]>([]);
  const [selected, setSelected] = useState<number | null>(null);
  const [detail, setDetail] = useState<SubcontractDetail | null>(null);
  const [newTerms, setNewTerms] = useState<SubcontractInput | null>(null);
  const [tab, setTab] = useState('terms');
  const [certId, setCertId] = useState<number | null>(null);
  const [verifyKey, setVerifyKey] = useState(0);
  const [banner, setBanner] = useState('');
  const [notice, setNotice] = useState('');
  const [poolOpen, setPoolOpen] = useState(false);
  const [assignOpen, setAssignOpen] = useState(false);

  const loadPool = useCallback(async () => {
    try {
      setPool(unwrapResult(await api.listSubcontractors()));
    } catch (e) {
      setBanner(errorText(e));
    }
  }, []);
  useEffect(() => void loadPool(), [loadPool]);
  useEffect(() => {
    void (async () => {
      try {
        setItems(unwrapResult(await loadBoqIn('subcontractors', projectId)).items.filter((i) => !i.isSummary));
      } catch (e) {
        setBanner(errorText(e));
      }
    })();
  }, [projectId]);

  const loadDetail = useCallback(async (id: number | null) => {
    if (id === null) return setDetail(null);
    try {
      setDetail(unwrapResult(await api.getSubcontract(id)));
    } catch (e) {
      setDetail(null);
      setBanner(errorText(e));
    }
  }, []);
  useEffect(() => void loadDetail(selected), [selected, data.data, loadDetail]);
  // The editor closes when a fresh detail no longer lists its certificate (judged on each new detail
  // only: a certificate just started is opened before the detail that lists it arrives).
  useEffect(() => {
    setCertId((id) => (id !== null && detail && !detail.certificates.some((c) => c.id === id) ? null : id));
  }, [detail]);

  const dataRef = useRef(data);
  dataRef.current = data;
  const run: RunChange = useCallback(async (command) => {
    let result: unknown = null;
    setBanner('');
    const done = await dataRef.current.change(async (v) => {
      const r = await command(v);
      if (r.status === 'ok') result = r.data;
      return r;
    });
    return done ? (result as never) : null;
  }, []);

  useEffect(
    () =>
      onCommand((name) => {
        if (name === 'refresh') void data.reload();
      }, 'subcontractors'),
    [data],
  );

  const select = (id: number) => {
    setSelected(id);
    setNewTerms(null);
    setCertId(null);
    setVerifyKey((k) => k + 1);
  };
  const startNew = async () => {
    setSelected(null);
    setCertId(null);
    setNewTerms(null);
    try {
      setNewTerms(unwrapResult(await api.subcontractDefaults(projectId)));
      setTab('terms');
    } catch (e) {
      setBanner(errorText(e));
    }
  };
  const push = async () => {
    const n = await run((v) => api.pushSubcontractsToIpc(projectId, v));
    if (n !== null) setNotice(`${n} BOQ item(s) updated in the draft payment application.`);
  };

  const rows = data.data ?? [];
  const sums = listSums(rows);
  const shown = banner || data.error;
  const tabs = [
    { key: 'terms', label: 'Details & terms' },
    { key: 'lines', label: 'BOQ lines' },
    { key: 'certs', label: 'Certificates' },
    { key: 'payments', label: 'Payments' },
    { key: 'verify', label: 'Verify application' },
  ];
  return (
    <div className="sc-window">
      <div className="screen-toolbar" role="toolbar" aria-label="Subcontracts">
        {writable && (
          <button type="button" className="btn" onClick={() => void startNew()}>
            New subcontract
          </button>
        )}
        <button type="button" className="btn" onClick={() => setPoolOpen(true)}>
          Subcontractor pool…
        </button>
        {writable && (
          <button
            type="button"
            className="btn"
            title="Applied quantities of the linked BOQ items = the subcontract quantities to the cut-off"
            onClick={() => void push()}
          >
            Push to main IPC
          </button>
        )}
        <span className="sc-sums">
          Value {formatMoney(sums.value)} · certified {formatMoney(sums.certified)} · retention held {formatMoney(sums.retentionHeld)}
        </span>
      </div>
      {shown && <ErrorText text={shown} />}
      {notice && (
        <button type="button" className="sc-notice" onClick={() => setNotice('')}>
          {notice}
        </button>
      )}
      <div className={certId !== null && tab === 'certs' ? 'sc-body sc-cert-open' : 'sc-body'}>
        <div className="sc-list">
          <DataGrid<SubcontractRow>
            label="Subcontracts"
            rows={rows}
            rowKey={(r) => r.id}
            selected={selected}
            onSelect={(key) => select(Number(key))}
            empty="No subcontracts yet. Add subcontractors to the pool, then create a subcontract."
            columns={[
              { key: 'ref', header: 'Ref.', value: (r) => r.ref, width: 80, render: (r) => <span className={r.status === 'closed' ? 'sc-closed' : ''}>{r.ref}</span> },
              { key: 'sub', header: 'Subcontractor', value: (r) => r.subcontractor, width: 120, fit: true },
              { key: 'package', header: 'Package', value: (r) => r.package, width: 100, fit: true },
              { key: 'value', header: 'Value', value: (r) => r.value, width: 90, align: 'right', fit: true, render: (r) => formatMoney(r.value) },
              { key: 'certified', header: 'Certified', value: (r) => r.certified, width: 90, align: 'right', fit: true, render: (r) => formatMoney(r.certified) },
              { key: 'ret', header: 'Retention held', value: (r) => r.retentionHeld, width: 90, align: 'right', fit: true, render: (r) => formatMoney(r.retentionHeld) },
              { key: 'latest', header: 'Latest', value: (r) => r.latestCert ?? '', width: 110, fit: true },
              { key: 'overdue', header: '', value: (r) => (r.overdue ? 'overdue' : ''), width: 60, render: (r) => (r.overdue ? <span className="sc-overdue">overdue</span> : '') },
            ]}
          />
        </div>
        <div className="sc-detail">
          {!newTerms && !detail ? (
            <p className="window-note">Select a subcontract.</p>
          ) : (
            <Tabs label="Subcontract" tabs={newTerms ? tabs.slice(0, 1) : tabs} active={newTerms ? 'terms' : tab} onChange={setTab}>
              {(newTerms || tab === 'terms') && (
                <TermsTab
                  projectId={projectId}
                  terms={newTerms ?? detail!.terms}
                  row={newTerms ? null : detail!.row}
                  hasCertificates={!newTerms && detail!.certificates.length > 0}
                  pool={pool}
                  writable={writable}
                  run={run}
                  onSaved={(id) => {
                    setNewTerms(null);
                    setSelected(id);
                  }}
                  onDeleted={() => setSelected(null)}
                />
              )}
              {!newTerms && detail && tab === 'lines' && (
                <LinesTab detail={detail} items={items} writable={writable} run={run} assignOpen={assignOpen} setAssignOpen={setAssignOpen} />
              )}
              {!newTerms && detail && tab === 'certs' && (
                <CertificatesTab
                  detail={detail}
                  writable={writable}
                  run={run}
                  certId={certId}
                  openCert={setCertId}
                  afterChange={async () => {
                    await data.reload();
                  }}
                />
              )}
              {!newTerms && detail && tab === 'payments' && <PaymentsTab detail={detail} writable={writable} run={run} />}
              {!newTerms && detail && tab === 'verify' && <VerifyTab key={`${detail.row.id}-${verifyKey}`} subcontractId={detail.row.id} onError={setBanner} />}
            </Tabs>
          )}
        </div>
      </div>
      {poolOpen && (
        <PoolDialog
          writable={writable}
          pool={pool}
          reload={loadPool}
          onClose={() => {
            setPoolOpen(false);
            void loadPool();
          }}
        />
      )}
    </div>
  );
}
