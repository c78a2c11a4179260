// "AI assistant settings…": the user's own settings and API key. The key is
// sent only when typed; an empty field keeps the stored one.
import { useEffect, useState } from 'react';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { AiSettings } from '../../api/generated/types';
import { BusyButton } from '../../components/BusyButton';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { CheckField, SelectField, TextField } from '../../components/Field';
import { NOTE, apiKeyArg, keyLabel, maxTokensArg } from './logic';

const STYLES = [
  { value: 'chat', label: 'Chat completions' },
  { value: 'messages', label: 'Messages' },
];

export function AiSettingsDialog({ onClose }: { onClose: () => void }) {
  const [settings, setSettings] = useState<AiSettings | null>(null);
  const [maxText, setMaxText] = useState('');
  const [key, setKey] = useState('');
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    void api.getAiSettings().then(
      (read) => {
        if (!live) return;
        if (read.status === 'ok') {
          setSettings(read.data);
          setMaxText(String(read.data.maxTokens));
        } else {
          setError(read.error.message);
        }
      },
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, []);

  const set = <K extends keyof AiSettings>(name: K, value: AiSettings[K]) => setSettings((old) => (old ? { ...old, [name]: value } : old));

  const save = async () => {
    if (!settings) return;
    setError('');
    setSaving(true);
    try {
      unwrapResult(await api.saveAiSettings({ ...settings, maxTokens: maxTokensArg(maxText) }, apiKeyArg(key)));
      setKey('');
      onClose();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog
      title="AI assistant settings"
      onClose={onClose}
      width={560}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <BusyButton primary busy={saving} disabled={!settings} onClick={() => void save()}>
            Save
          </BusyButton>
        </>
      }
    >
      <p className="muted">{NOTE}</p>
      {settings && (
        <form
          className="ai-settings"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <CheckField label="Use the AI assistant" checked={settings.enabled} onChange={(v) => set('enabled', v)} />
          <TextField label="Endpoint (https address of the service)" placeholder="https://…" value={settings.endpoint} onChange={(v) => set('endpoint', v)} />
          <SelectField label="Request format" value={settings.style} options={STYLES} onChange={(v) => set('style', v)} />
          <TextField label="Model" value={settings.model} onChange={(v) => set('model', v)} />
          <TextField label="Maximum tokens per answer" inputMode="numeric" value={maxText} onChange={setMaxText} />
          <TextField
            label={keyLabel(settings.hasKey)}
            type="password"
            autoComplete="off"
            placeholder={settings.hasKey ? '••••••••' : undefined}
            value={key}
            onChange={setKey}
          />
          {settings.keyFile && <p className="muted">Kept in a file readable only by you: {settings.keyFile}</p>}
        </form>
      )}
      <ErrorText text={error} />
    </Dialog>
  );
}
