import { useState } from 'react';
import { useApp } from '../app/AppContext';
import { CONTRACT_TYPES, labelOf, STATUSES } from '../app/projects';
import { Tabs } from '../components/Tabs';

const TABS = ['General', 'Codes', 'Resources', 'Progress', 'Certificates', 'Expenses', 'Remarks & links', 'Notes', 'Audit'];

const shown = (v: string | null | undefined) => (v === null || v === undefined || v === '' ? '—' : v);

function Fields({ rows }: { rows: [string, string | null | undefined][] }) {
  return (
    <dl className="details-fields">
      {rows.map(([label, value]) => (
        <div key={label} className="details-field">
          <dt>{label}</dt>
          <dd>{shown(value)}</dd>
        </div>
      ))}
    </dl>
  );
}

/**
 * The bottom pane: the selected BOQ item or project, by tab. Folded, it keeps
 * only its tab strip; choosing a tab or "Show details" unfolds it, and the
 * choice is kept with the user's preferences.
 */
export function DetailsPane() {
  const { selectedItem, selectedProject, openProjects, activeWindow, prefs, setPref } = useApp();
  const [tab, setTab] = useState('General');
  const folded = prefs.detailsFolded;
  const choose = (key: string) => {
    setTab(key);
    if (folded) setPref('detailsFolded', false);
  };
  const item = activeWindow === 'boq' || activeWindow === 'bills' ? selectedItem : null;
  const project = selectedProject ?? (openProjects.length === 1 ? openProjects[0] : null);

  let body;
  if (tab === 'General') {
    if (item) {
      body = (
        <>
          <Fields
            rows={[
              ['BOQ ID', item.boqId],
              ['Unit', item.unit],
              ['Qty', item.qty],
              ['Rate', item.rate],
              ['Amount', item.amount],
              ['Valuation basis', item.valuationBasis ?? 'inherited'],
              ['Section', item.section],
              ['Activity code', item.activityCode],
            ]}
          />
          {item.description && <p className="details-description">{item.description}</p>}
        </>
      );
    } else if (project) {
      body = (
        <Fields
          rows={[
            ['Code', project.code],
            ['Name', project.name],
            ['Client', project.client],
            ['Consultant', project.consultant],
            ['Contractor', project.contractor],
            ['Contract type', project.contractType && labelOf(CONTRACT_TYPES, project.contractType)],
            ['Status', project.status && labelOf(STATUSES, project.status)],
            ['Currency', project.currency],
            ['Start', project.startDate],
            ['Completion', project.completionDate],
          ]}
        />
      );
    } else {
      body = <p className="details-note">Select a project to see its details.</p>;
    }
  } else if (tab === 'Remarks & links') {
    body = <p className="details-note">{item ? item.remarks || 'No remarks.' : 'Select a BOQ item.'}</p>;
  } else if (tab === 'Codes') {
    const lines = [
      ...(item?.fields ?? []).map((f) => `Field ${f.id}: ${f.value}`),
      ...(item?.codes ?? []).map((c) => `Code type ${c.typeId}: value ${c.valueId}`),
    ];
    body =
      lines.length > 0 ? (
        <ul className="details-list">
          {lines.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      ) : (
        <p className="details-note">No codes assigned. Commercial → Assign codes…</p>
      );
  } else {
    body = <p className="details-note">{tab} details appear here once the related windows arrive.</p>;
  }

  return (
    <section className={folded ? 'details-pane is-folded' : 'details-pane'} aria-label="Details">
      <Tabs label="Details" tabs={TABS.map((t) => ({ key: t, label: t }))} active={tab} onChange={choose} className="details-tabs">
        {!folded && <div className="details-body">{body}</div>}
      </Tabs>
      <button
        type="button"
        className="btn btn-small details-fold"
        aria-expanded={!folded}
        title={folded ? 'Show details' : 'Hide details'}
        onClick={() => setPref('detailsFolded', !folded)}
      >
        {folded ? 'Show details ▴' : 'Hide details ▾'}
      </button>
    </section>
  );
}
