import { useId, useState, type ReactElement } from 'react';
import { GUIDE, searchGuide } from './guide';
import './user_guide.css';

/** The built-in guide: a searchable list of sections and the one shown. */
export function UserGuide() {
  const [search, setSearch] = useState('');
  const [shown, setShown] = useState(GUIDE[0].title);
  const id = useId();
  const listed = searchGuide(GUIDE, search);
  const section = GUIDE.find((s) => s.title === shown) ?? GUIDE[0];

  const blocks: ReactElement[] = [];
  let bullets: string[] = [];
  const flush = () => {
    if (bullets.length) {
      blocks.push(
        <ul key={`ul-${blocks.length}`} className="guide-bullets">
          {bullets.map((b) => (
            <li key={b}>{b}</li>
          ))}
        </ul>,
      );
      bullets = [];
    }
  };
  for (const p of section.paragraphs) {
    if (p.startsWith('- ')) bullets.push(p.slice(2));
    else {
      flush();
      blocks.push(<p key={`p-${blocks.length}`}>{p}</p>);
    }
  }
  flush();

  return (
    <div className="guide">
      <aside className="guide-index">
        <label htmlFor={id} className="visually-hidden">
          Search the guide
        </label>
        <input id={id} type="search" placeholder="Search the guide" value={search} onChange={(e) => setSearch(e.target.value)} />
        <ul className="guide-sections" aria-label="Guide sections">
          {listed.map((s) => (
            <li key={s.title}>
              <button
                type="button"
                className={s.title === section.title ? 'guide-section is-shown' : 'guide-section'}
                aria-current={s.title === section.title ? 'true' : undefined}
                onClick={() => setShown(s.title)}
              >
                {s.title}
              </button>
            </li>
          ))}
          {listed.length === 0 && <li className="guide-none">Nothing in the guide matches.</li>}
        </ul>
      </aside>
      <article className="guide-text" aria-labelledby={`${id}-title`}>
        <h2 id={`${id}-title`}>{section.title}</h2>
        {blocks}
      </article>
    </div>
  );
}
