// The AI assistant window: asking about the open project or a document, and
// reading a contract's particulars into its terms; the settings dialog, also
// opened by the menu's "AI assistant settings…".
import { useEffect, useState } from 'react';
import { onCommand } from '../../api/bus';
import { useApp } from '../../app/AppContext';
import { canWriteFor } from '../../app/access';
import { Tabs } from '../../components/Tabs';
import { AiSettingsDialog } from './AiSettingsDialog';
import { AskTab } from './AskTab';
import { ContractTab } from './ContractTab';
import './ask_ai.css';

const TABS = [
  { key: 'ask', label: 'Ask' },
  { key: 'contract', label: 'Read a contract' },
];

export function AskAiWindow() {
  const { openProjects, session } = useApp();
  const [tab, setTab] = useState('ask');
  const [settingsOpen, setSettingsOpen] = useState(false);
  const project = openProjects.length === 1 ? openProjects[0] : null;
  useEffect(() => onCommand((name) => name === 'ask_ai:settings' && setSettingsOpen(true), 'ask_ai'), []);
  return (
    <div className="ask-ai-window">
      <div className="screen-toolbar" role="toolbar" aria-label="AI assistant">
        <button type="button" className="btn" onClick={() => setSettingsOpen(true)}>
          AI assistant settings…
        </button>
      </div>
      <Tabs label="AI assistant" tabs={TABS} active={tab} onChange={setTab}>
        {tab === 'ask' && <AskTab project={project} />}
        {tab === 'contract' &&
          (project ? (
            <ContractTab key={project.id} project={project} writable={canWriteFor(session, 'projects')} />
          ) : (
            <p className="window-note">Open one project to read its contract.</p>
          ))}
      </Tabs>
      {settingsOpen && <AiSettingsDialog onClose={() => setSettingsOpen(false)} />}
    </div>
  );
}
