import type { ImportFinding } from '../api/generated/types';
import './FindingsTable.css';

/** The findings of an import as a table ("Findings"), or "No findings." when there are none. */
export function FindingsTable({ findings }: { findings: ImportFinding[] }) {
  if (findings.length === 0) return <p className="window-note">No findings.</p>;
  return (
    <table className="findings-table" aria-label="Findings">
      <thead>
        <tr>
          <th />
          <th>Area</th>
          <th>Finding</th>
          <th>Fix</th>
        </tr>
      </thead>
      <tbody>
        {findings.map((f, i) => (
          <tr key={i} className={`findings-${f.severity}`}>
            <td className="findings-severity">{f.severity}</td>
            <td>{f.area}</td>
            <td>{f.text}</td>
            <td>{f.fix}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
