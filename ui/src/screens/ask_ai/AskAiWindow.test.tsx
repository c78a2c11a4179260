import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { sendToWindow } from '../../api/bus';
import { FakeCore } from '../../test/fakeCore';
import { AskAiWindow } from './AskAiWindow';

vi.mock('../../app/AppContext', () => ({
  useApp: () => ({ openProjects: [], session: null }),
}));

describe('the Ask AI window', () => {
  it('opens its settings from the menu command sent before it listened', async () => {
    const core = new FakeCore().install();
    core.answer('get_ai_settings', () => ({ enabled: false, style: 'chat', endpoint: '', model: '', maxTokens: 500, hasKey: false, consent: false, keyFile: null }));
    sendToWindow('ask_ai', 'ask_ai:settings');
    await act(async () => {
      render(<AskAiWindow />);
    });
    expect(await screen.findByRole('dialog', { name: 'AI assistant settings' })).toBeDefined();
    expect(screen.getByRole('button', { name: 'AI assistant settings…' })).toBeDefined();
  });
});
