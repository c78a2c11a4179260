// "AI assistant settings…": the user's own settings and API key. The key is
// sent only when typed; an empty field keeps the stored one.
import { useEffect, useState } from 'react';
import { errorText, unwrapResult } from '../../api/client';
import { api } from '../../api/generated/api';
import type { AiSettings } from '../../api/generated/types';
import { ErrorText } from '../../components/ErrorText';
import { FormDialog } from '../../components/FormDialog';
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
    try {
      unwrapResult(await api.saveAiSettings({ ...settings, maxTokens: maxTokensArg(maxText) }, apiKeyArg(key)));
      setKey('');
      onClose();
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <FormDialog title="AI assistant settings" onClose={onClose} width={560} disabled={!settings} onConfirm={save}>
      {(submit) => (
        <>
          <p className="muted">{NOTE}</p>
          {settings && (
            <form
              className="ai-settings"
              onSubmit={(e) => {
                e.preventDefault();
                submit();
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
        </>
      )}
    </FormDialog>
  );
}
