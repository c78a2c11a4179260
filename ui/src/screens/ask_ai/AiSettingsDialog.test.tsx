import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FakeCore } from '../../test/fakeCore';
import { AiSettingsDialog } from './AiSettingsDialog';

const stored = { enabled: true, style: 'chat', endpoint: 'https://ai.example', model: 'm', maxTokens: 500, hasKey: true, consent: true };

describe('the AI assistant settings', () => {
  it('names the file the key is kept in, and nothing for a keychain', async () => {
    const core = new FakeCore().install();
    core.answer('get_ai_settings', () => ({ ...stored, keyFile: '/home/q/.config/korvata/ai-keys.json' }));
    const { unmount } = render(<AiSettingsDialog onClose={() => {}} />);
    expect(await screen.findByText('Kept in a file readable only by you: /home/q/.config/korvata/ai-keys.json')).toBeDefined();
    unmount();

    core.answer('get_ai_settings', () => ({ ...stored, keyFile: null }));
    render(<AiSettingsDialog onClose={() => {}} />);
    await screen.findByDisplayValue('https://ai.example');
    expect(screen.queryByText(/Kept in a file/)).toBeNull();
  });
});
