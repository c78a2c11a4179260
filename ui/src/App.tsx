import { useEffect, useState } from 'react';
import { appInfo, listModules } from './api/system';
import { errorText, type AppInfo, type ModuleCatalogue } from './api/types';
import { ProductMark } from './components/ProductMark';
import './styles/app.css';

type Loaded = { info: AppInfo; catalogue: ModuleCatalogue };

export function App() {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [error, setError] = useState('');

  useEffect(() => {
    let live = true;
    Promise.all([appInfo(), listModules()]).then(
      ([info, catalogue]) => live && setLoaded({ info, catalogue }),
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="app">
      <header className="app-header">
        <ProductMark />
        <h1 className="app-name">Korvata</h1>
        {loaded && (
          <div className="app-versions">
            <p>Version {loaded.info.version}</p>
            <p>SQLite {loaded.info.sqliteVersion}</p>
          </div>
        )}
      </header>

      <main className="app-main">
        {error ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : !loaded ? (
          <p className="app-loading">Opening Korvata…</p>
        ) : (
          <Catalogue catalogue={loaded.catalogue} />
        )}
      </main>
    </div>
  );
}

function Catalogue({ catalogue }: { catalogue: ModuleCatalogue }) {
  return (
    <section aria-labelledby="modules-title">
      <h2 id="modules-title" className="section-title">
        Modules
      </h2>
      <div className="stage-grid">
        {catalogue.stages.map((stage) => {
          const modules = catalogue.modules.filter((m) => m.stage === stage.no);
          const titleId = `stage-${stage.no}`;
          return (
            <section key={stage.no} className="card stage" aria-labelledby={titleId}>
              <h3 id={titleId} className="stage-title">
                <span className="stage-no" aria-hidden="true">
                  {stage.no}
                </span>
                {stage.title}
              </h3>
              <ul className="module-list">
                {modules.map((m) => (
                  <li key={m.key} className="module">
                    <span className="module-title">{m.title}</span>
                    {!m.available && <span className="module-note">In a later update</span>}
                    <code className="module-alias">{m.alias}</code>
                  </li>
                ))}
              </ul>
            </section>
          );
        })}
      </div>
    </section>
  );
}
