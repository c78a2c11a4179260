import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { CommandResult } from '../api/client';
import { FakeCore } from '../test/fakeCore';
import { NEWER_COPY_TEXT, useProjectData } from './useProjectData';

function setup() {
  const core = new FakeCore().install();
  let version = 4;
  let rows = ['a'];
  core.answer('project_version_of', () => version);
  const load = async () => [...rows];
  const hook = renderHook(() => useProjectData(7, load));
  return {
    core,
    hook,
    bump: (next: string[]) => {
      version += 1;
      rows = next;
    },
  };
}

describe('versioned project data', () => {
  it('loads the data and the version together, and sends the remembered version with a change', async () => {
    const { core, hook, bump } = setup();
    await waitFor(() => expect(hook.result.current.version).toBe(4));
    expect(hook.result.current.data).toEqual(['a']);
    let sent = -1;
    let ok = false;
    await act(async () => {
      ok = await hook.result.current.change(async (v): Promise<CommandResult<unknown>> => {
        sent = v;
        bump(['a', 'b']);
        return { status: 'ok', data: null };
      });
    });
    expect(ok).toBe(true);
    expect(sent).toBe(4);
    expect(hook.result.current.version).toBe(5);
    expect(hook.result.current.data).toEqual(['a', 'b']);
    expect(core.called('project_version_of').every((c) => c.args.projectId === 7)).toBe(true);
  });

  it.each([
    ['a conflict reloads and asks to apply the change again', { kind: 'conflict', message: 'Someone saved a newer copy of this project.', currentVersion: 9 }, NEWER_COPY_TEXT, ['x']],
    ['any other failure shows its text', { kind: 'invalid', message: 'Code is required.' }, 'Code is required.', ['a']],
  ] as const)('%s', async (_name, error, text, rows) => {
    const { hook, bump } = setup();
    await waitFor(() => expect(hook.result.current.version).toBe(4));
    let ok = true;
    await act(async () => {
      ok = await hook.result.current.change(async () => {
        if (error.kind === 'conflict') bump(['x']);
        return { status: 'error', error };
      });
    });
    expect(ok).toBe(false);
    expect(hook.result.current.error).toBe(text);
    expect(hook.result.current.data).toEqual(rows);
  });

  it('runs a change asked for before the first load answers once that load is in, with its version', async () => {
    const core = new FakeCore().install();
    core.answer('project_version_of', () => 6);
    let answer: (rows: string[]) => void = () => {};
    const load = () => new Promise<string[]>((resolve) => (answer = resolve));
    const hook = renderHook(() => useProjectData(7, load));
    let sent = -1;
    let asked: Promise<boolean> = Promise.resolve(false);
    act(() => {
      asked = hook.result.current.change(async (v): Promise<CommandResult<unknown>> => {
        sent = v;
        return { status: 'error', error: { kind: 'invalid', message: 'Give the task a title.' } };
      });
    });
    expect(sent).toBe(-1);
    await act(async () => {
      answer(['a']);
      expect(await asked).toBe(false);
    });
    expect(sent).toBe(6);
    expect(hook.result.current.error).toBe('Give the task a title.');
  });

  it('shows the newest load when an older one answers after it', async () => {
    const core = new FakeCore().install();
    core.answer('project_version_of', () => 1);
    const pending: ((rows: string[]) => void)[] = [];
    const load = () => new Promise<string[]>((resolve) => pending.push(resolve));
    const hook = renderHook(() => useProjectData(7, load));
    let older: Promise<void> = Promise.resolve();
    let newer: Promise<void> = Promise.resolve();
    act(() => {
      older = hook.result.current.reload();
      newer = hook.result.current.reload();
    });
    await waitFor(() => expect(pending).toHaveLength(3));
    await act(async () => {
      pending[2](['newest']);
      await newer;
      pending[1](['older']);
      pending[0](['first']);
      await older;
    });
    expect(hook.result.current.data).toEqual(['newest']);
    expect(hook.result.current.loading).toBe(false);
  });
});
