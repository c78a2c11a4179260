import { afterEach, describe, expect, it } from 'vitest';
import { dropQueuedExcept, onCommand, sendToWindow, waitingFor } from './bus';

describe('command bus', () => {
  const offs: (() => void)[] = [];
  afterEach(() => {
    offs.splice(0).forEach((off) => off());
    dropQueuedExcept('');
  });

  it('keeps a command for a window until its screen listens, then hands it over once, in order', () => {
    sendToWindow('boq', 'boq:export');
    sendToWindow('boq', 'boq:find');
    const other: string[] = [];
    offs.push(onCommand((name) => other.push(name), 'projects'));
    const got: string[] = [];
    offs.push(onCommand((name) => got.push(name), 'boq'));
    expect(got).toEqual(['boq:export', 'boq:find']);
    expect(other).toEqual([]);
    offs.push(onCommand((name) => got.push(`again ${name}`), 'boq'));
    expect(got).toEqual(['boq:export', 'boq:find']);
    sendToWindow('boq', 'boq:import');
    expect(got).toEqual(['boq:export', 'boq:find', 'boq:import', 'again boq:import']);
    expect(other).toEqual(['boq:import']);
  });

  it('keeps a window\'s commands while its screen listens but is still loading, and hands them over when it is ready', () => {
    const got: string[] = [];
    const loading = onCommand((name) => got.push(`loading ${name}`), 'payment_applications', false);
    sendToWindow('payment_applications', 'ipc:export');
    expect(got).toEqual([]);
    loading();
    offs.push(onCommand((name) => got.push(name), 'payment_applications', true));
    expect(got).toEqual(['ipc:export']);
    sendToWindow('payment_applications', 'ipc:startNext');
    expect(got).toEqual(['ipc:export', 'ipc:startNext']);
  });

  it('drops what waits for a window the user left', () => {
    sendToWindow('boq', 'boq:export');
    dropQueuedExcept('bills');
    const got: string[] = [];
    offs.push(onCommand((name) => got.push(name), 'boq'));
    expect(got).toEqual([]);
  });

  it('shows a starting screen what waits for it, and still hands it over when the screen listens', () => {
    sendToWindow('registers', 'registers:risk');
    sendToWindow('registers', 'registers:claims');
    expect(waitingFor('registers')).toEqual(['registers:risk', 'registers:claims']);
    expect(waitingFor('boq')).toEqual([]);
    const got: string[] = [];
    offs.push(onCommand((name) => got.push(name), 'registers'));
    expect(got).toEqual(['registers:risk', 'registers:claims']);
    expect(waitingFor('registers')).toEqual([]);
  });
});
