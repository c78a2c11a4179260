import { useApp } from '../app/AppContext';
import { titleWhenClipped } from '../components/clipped';

const clippedHeading = titleWhenClipped('.nav-stage-title');
import { StageIcon } from './StageIcon';

/** The modules the user may see, grouped by stage in catalogue order. */
export function Navigator() {
  const { catalogue, access, activeWindow, openWindow, prefs } = useApp();
  if (!catalogue) return null;
  const iconsOnly = prefs.iconsOnly;
  return (
    <nav className={iconsOnly ? 'navigator icons-only' : 'navigator'} aria-label="Modules" onMouseOver={clippedHeading}>
      {catalogue.stages.map((stage) => {
        const modules = catalogue.modules.filter((m) => m.stage === stage.no && access(m.key) !== 'none');
        if (modules.length === 0) return null;
        const headingId = `stage-heading-${stage.no}`;
        return (
          <section key={stage.no} className="nav-stage" aria-labelledby={headingId}>
            <h2 id={headingId} className={iconsOnly ? 'nav-stage-title visually-hidden' : 'nav-stage-title'}>
              {stage.no} · {stage.title}
            </h2>
            <ul className="nav-list">
              {modules.map((m) => {
                const tip = `${m.title}${m.available ? '' : ' — in a later update'} (${m.alias})`;
                const active = m.key === activeWindow;
                return (
                  <li key={m.key}>
                    <button
                      type="button"
                      className={['nav-module', active ? 'is-active' : '', m.available ? '' : 'is-later'].filter(Boolean).join(' ')}
                      title={tip}
                      aria-label={iconsOnly ? m.title : undefined}
                      aria-current={active ? 'page' : undefined}
                      onClick={() => openWindow(m.key)}
                    >
                      <StageIcon stage={stage.no} />
                      {!iconsOnly && <span className="nav-module-title">{m.title}</span>}
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>
        );
      })}
    </nav>
  );
}
