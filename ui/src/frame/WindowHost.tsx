import { useApp } from '../app/AppContext';
import { screens } from '../screens/registry';

export const LATER_TEXT =
  'This window arrives in a later update of Korvata. Updates install automatically — it will appear here when it is ready.';

/** The active window: its title bar and its screen, if the user may see it. */
export function WindowHost() {
  const { catalogue, activeWindow, access, openProjects } = useApp();
  const module = catalogue?.modules.find((m) => m.key === activeWindow);
  const title = module?.title ?? activeWindow;
  const Screen = screens[activeWindow];

  let content;
  if (access(activeWindow) === 'none') {
    content = <p className="window-note">Your access profile does not include {title}.</p>;
  } else if (Screen) {
    content = <Screen />;
  } else {
    content = (
      <div className="window-later">
        <h2 className="window-later-title">{title}</h2>
        <p>{LATER_TEXT}</p>
        {module?.needsProject && openProjects.length === 0 && <p>It works on an open project: open one from Projects (EPS).</p>}
      </div>
    );
  }

  return (
    <section className="window" aria-labelledby="window-title">
      <header className="window-bar">
        <h1 id="window-title" className="window-title">
          {title}
        </h1>
      </header>
      <div className="window-content">{content}</div>
    </section>
  );
}
