import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { availableParallelism } from 'node:os';

// The start script (src/start.ts): an entry of its own, a few hundred bytes,
// put in the page before the page script so that the page's first calls leave
// while the page script is still being fetched.
function startScript(): Plugin {
  let built = false;
  return {
    name: 'korvata-start-script',
    configResolved(config) {
      built = config.command === 'build';
    },
    // Before the page script, and async: it runs as soon as it has come, not
    // after the page has been read and its style sheet has come.
    transformIndexHtml: {
      order: 'post',
      handler: (html) => {
        const tag = built
          ? '<script type="module" async crossorigin src="./assets/start.js"></script>'
          : '<script type="module" async src="/src/start.ts"></script>';
        return html.replace(/<script type="module"/, (first) => `${tag}\n    ${first}`);
      },
    },
  };
}

// The native build embeds dist/ into the executable, so file names stay fixed
// (no content hashes) and everything lands under assets/.
export default defineConfig({
  plugins: [react(), startScript()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    // One style sheet for the page and the frame's script alike.
    cssCodeSplit: false,
    rollupOptions: {
      input: { index: 'index.html', start: 'src/start.ts' },
      output: {
        // The start script (the page's first calls) and the page script.
        entryFileNames: (chunk) => (chunk.name === 'start' ? 'assets/start.js' : 'assets/index.js'),
        chunkFileNames: 'assets/[name].js',
        assetFileNames: (asset) => {
          const name = asset.names?.[0] ?? '';
          return name.endsWith('.css') ? 'assets/index.css' : 'assets/[name][extname]';
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // One worker a core: the default keeps one core free for the runner, which
    // on two cores runs the files one at a time.
    maxWorkers: Math.max(availableParallelism(), 1),
    // A shared, busy build machine can take seconds to set up a page; waits are generous, never a speed check.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
