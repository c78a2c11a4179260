// @vitest-environment node
// The front end's folders import downwards only: screens, shared components,
// subsystem logic and the api never reach into the frame, a screen never
// reaches into another screen's folder (a script, a component or a
// stylesheet alike), components and subsystem logic never into a screen, and
// no module imports itself back through others. Test files are held to the
// same rules as the modules beside them. Every import is seen: `import`,
// `export … from`, a bare `import './x.css'`, a lazy `import('./x')`, a mock
// and a stylesheet's `@import`.
import { describe, expect, it } from 'vitest';

// Every module and stylesheet of src/, tests included, with its text, keyed "folder/file.tsx".
const texts = import.meta.glob(['../**/*.ts', '../**/*.tsx', '../**/*.css'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;
// Files an import may name that are read as they are, not as modules.
const data = Object.keys(import.meta.glob(['../**/*.json'], { query: '?url', import: 'default' }));

// The glob names this folder's own files "./x.ts" and every other "../folder/x.ts".
const key = (path: string) => (path.startsWith('./') ? `test/${path.slice(2)}` : path.replace(/^\.\.\//, ''));
const modules = new Set([...Object.keys(texts), ...data].map(key));

function join(fromFile: string, target: string): string {
  const parts = fromFile.split('/').slice(0, -1);
  for (const piece of target.split('/')) {
    if (piece === '..' && parts.length && parts[parts.length - 1] !== '..') parts.pop();
    else if (piece === '..') parts.push('..');
    else if (piece !== '.') parts.push(piece);
  }
  return parts.join('/');
}

function resolveImport(fromFile: string, target: string): string | null {
  const base = join(fromFile, target.replace(/\?.*$/, ''));
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (modules.has(candidate)) return candidate;
  }
  return null;
}

// The relative targets a text names, whatever the form of the import.
const IMPORT_FORMS = [
  /(?:^|\n)\s*(?:import|export)\s[^'"]*?from\s+['"](\.[^'"]+)['"]/g, // import … from, export … from
  /(?:^|\n)\s*import\s+['"](\.[^'"]+)['"]/g, // import './x.css'
  /\bimport\(\s*['"](\.[^'"]+)['"]\s*\)/g, // import('./x')
  /\bvi\.(?:mock|doMock|importActual)\(\s*['"](\.[^'"]+)['"]/g, // vi.mock('./x')
  /@import\s+(?:url\(\s*)?['"](\.[^'"]+)['"]/g, // @import './x.css'
];

const graph = new Map<string, string[]>();
const unseen: string[] = [];
for (const [path, text] of Object.entries(texts)) {
  const file = key(path);
  const targets = IMPORT_FORMS.flatMap((form) => [...text.matchAll(form)].map((m) => m[1]));
  const resolved: string[] = [];
  for (const target of targets) {
    const t = resolveImport(file, target);
    if (t !== null) resolved.push(t);
    // Outside src/ (the generator script, the core's sources read as text) is no folder of these rules.
    else if (!join(file, target).startsWith('..')) unseen.push(`${file} -> ${target}`);
  }
  graph.set(file, resolved);
}

describe('front-end imports', () => {
  it('sees every file an import names', () => {
    expect(unseen).toEqual([]);
  });

  it('screens, components, subsystem logic and the api never import from the frame', () => {
    const upward: string[] = [];
    for (const [file, targets] of graph) {
      if (!/^(screens|components|subsystems|api)\//.test(file)) continue;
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

  it('components, subsystem logic, shared state and the api never import from a screen', () => {
    const upward: string[] = [];
    for (const [file, targets] of graph) {
      if (!/^(components|subsystems|app|api|styles)\//.test(file)) continue;
      for (const t of targets) if (t.startsWith('screens/')) upward.push(`${file} -> ${t}`);
    }
    expect(upward).toEqual([]);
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
