// The front end's folders import downwards only: screens, shared components and
// the api never reach into the frame, a screen never reaches into another
// screen's folder, and no module imports itself back through others. Test
// files are held to the same rules as the modules beside them.
import { describe, expect, it } from 'vitest';

// Every module of src/, tests included, with its text, keyed "../folder/file.tsx" (relative to this folder).
const texts = import.meta.glob(['../**/*.ts', '../**/*.tsx'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

const key = (path: string) => path.replace(/^\.\.\//, '');
const modules = new Set(Object.keys(texts).map(key));

function join(fromFile: string, target: string): string {
  const parts = fromFile.split('/').slice(0, -1);
  for (const piece of target.split('/')) {
    if (piece === '..') parts.pop();
    else if (piece !== '.') parts.push(piece);
  }
  return parts.join('/');
}

function resolveImport(fromFile: string, target: string): string | null {
  const base = join(fromFile, target);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (modules.has(candidate)) return candidate;
  }
  return null;
}

const graph = new Map<string, string[]>();
for (const [path, text] of Object.entries(texts)) {
  const file = key(path);
  const targets = [...text.matchAll(/(?:^|\n)\s*(?:import|export)\s[^'"]*?from\s+['"](\.[^'"]+)['"]/g)].map((m) => m[1]);
  graph.set(file, targets.map((s) => resolveImport(file, s)).filter((t): t is string => t !== null));
}

describe('front-end imports', () => {
  it('screens, components and the api never import from the frame', () => {
    const upward: string[] = [];
    for (const [file, targets] of graph) {
      if (!/^(screens|components|api)\//.test(file)) continue;
      for (const t of targets) if (t.startsWith('frame/')) upward.push(`${file} -> ${t}`);
    }
    expect(graph.size).toBeGreaterThan(20);
    expect(upward).toEqual([]);
  });

  it('screens import only from their own folder, never from another screen', () => {
    const across: string[] = [];
    const screenOf = (file: string) => /^screens\/([^/]+)\//.exec(file)?.[1];
    for (const [file, targets] of graph) {
      const own = screenOf(file);
      if (!own) continue;
      for (const t of targets) {
        const other = screenOf(t);
        if (other && other !== own) across.push(`${file} -> ${t}`);
      }
    }
    expect(across).toEqual([]);
  });

  it('has no import circle', () => {
    const state = new Map<string, 'open' | 'done'>();
    const circles: string[] = [];
    const visit = (file: string, path: string[]) => {
      const seen = state.get(file);
      if (seen === 'done') return;
      if (seen === 'open') {
        circles.push([...path.slice(path.indexOf(file)), file].join(' -> '));
        return;
      }
      state.set(file, 'open');
      for (const t of graph.get(file) ?? []) visit(t, [...path, file]);
      state.set(file, 'done');
    };
    for (const file of graph.keys()) visit(file, []);
    expect(circles).toEqual([]);
  });
});
