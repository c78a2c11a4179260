// The eight stage icons of the module navigator, drawn on a 16-unit grid.
const PATHS: Record<number, string> = {
  // 1 Set up: a folder
  1: 'M2 4.5h4l1.5 1.5H14v6.5a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1z',
  // 2 Pre-contract: a price tag
  2: 'M2.5 2.5h5l6 6-5 5-6-6zM5.5 5.5h.01',
  // 3 Contract & budget: a document with lines
  3: 'M4 1.5h5.5L12 4v10.5H4zM6 7h4M6 9.5h4M6 12h2.5',
  // 4 Measure progress: a ruler
  4: 'M1.5 10.5l9-9 4 4-9 9zM4.5 7.5l1.5 1.5M6.5 5.5l1 1M8.5 3.5l1.5 1.5',
  // 5 Value & certify: a seal with a tick
  5: 'M8 1.5a4.5 4.5 0 1 1 0 9 4.5 4.5 0 0 1 0-9zM6 6l1.5 1.5L10.5 4.5M5.5 10l-1 4.5L8 13l3.5 1.5-1-4.5',
  // 6 Change & claims: two arrows
  6: 'M2 5h10l-2.5-2.5M14 11H4l2.5 2.5',
  // 7 Control & analyse: bars
  7: 'M2.5 13.5h11M4 11V7.5M7 11V4M10 11V8.5M13 11V5.5',
  // 8 Assist & admin: a person
  8: 'M8 2a2.75 2.75 0 1 1 0 5.5A2.75 2.75 0 0 1 8 2zM2.5 14.5c.6-3 2.8-4.5 5.5-4.5s4.9 1.5 5.5 4.5',
};

export function StageIcon({ stage }: { stage: number }) {
  return (
    <svg className="stage-icon" width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path d={PATHS[stage] ?? PATHS[1]} fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
