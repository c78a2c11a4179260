import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// findBy… and waitFor wait long enough for a loaded two-core machine; a test that passes never waits that long.
configure({ asyncUtilTimeout: 60_000 });

// Tests of plain logic run without a page (`@vitest-environment node`), which
// saves the page's set-up; the page's clean-up is for the others.
afterEach(() => {
  if (typeof window === 'undefined') return;
  cleanup();
  sessionStorage.clear();
  localStorage.clear();
  delete window.__korvataTest;
});
