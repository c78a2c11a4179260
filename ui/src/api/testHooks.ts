// Hooks the browser tests set on the page (`window.__korvataTest`) so that a
// test waits for what it means rather than for the machine's speed. Nothing
// sets them in normal use; every hook is read where its delay is decided.

export interface TestHooks {
  /** The idle lock's limit and tick, shortened. */
  idleMs?: number;
  idleTickMs?: number;
  /** While true, the grids' edit queues send nothing of their own accord. */
  holdEdits?: boolean;
  /** Sends every edit the hold kept back, each queue's as one list (set by the queues). */
  releaseEdits?: () => void;
  /** While true, a job's window keeps the job's last report (done, failed, cancelled) back. */
  holdJobEnds?: boolean;
  /** Hands the window the reports the hold kept back (set by the window). */
  releaseJobEnds?: () => void;
}

declare global {
  interface Window {
    __korvataTest?: TestHooks;
  }
}

/** The hooks a test has set, if any. */
export function testHooks(): TestHooks | undefined {
  return typeof window === 'undefined' ? undefined : window.__korvataTest;
}
