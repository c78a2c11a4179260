import { useApp } from '../app/AppContext';
import { SavedText } from './SavedText';
import { ProductMark } from '../components/ProductMark';

export function headerProjectText(projects: { code: string; name: string }[]): string {
  if (projects.length === 0) return 'No project open';
  if (projects.length === 1) return `${projects[0].code} — ${projects[0].name}`;
  return `${projects.length} projects (consolidated, read-only)`;
}

export function Header() {
  const { openProjects } = useApp();
  const single = openProjects.length === 1 ? openProjects[0] : null;
  return (
    <header className="frame-header">
      <div className="frame-brand">
        <ProductMark size={24} />
        <span className="frame-brand-name">Korvata</span>
      </div>
      <span className="frame-project">{headerProjectText(openProjects)}</span>
      {single?.dataDate && <span className="frame-data-date">Data date {single.dataDate}</span>}
      <SavedText className="frame-saved" />
    </header>
  );
}
