import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The native build embeds dist/ into the executable, so file names stay fixed
// (no content hashes) and everything lands under assets/.
export default defineConfig({
  plugins: [react()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    // One style sheet for the page and the frame's script alike.
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index.js',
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
    // A shared, busy build machine can take seconds to set up a page; waits are generous, never a speed check.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
