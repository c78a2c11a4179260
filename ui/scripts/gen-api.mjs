// Writes the front end's client from the core's command catalogue
// (src/api/generated/commands.json, printed by kv_command_list during the
// native build): src/api/generated/types.ts with the catalogue's named records,
// enumerations and tagged unions, and src/api/generated/api.ts with one method of `api` per
// served command, so that no command can be missing, misspelt or mistyped in
// the page.
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const RESERVED = new Set(
  ('break case catch class const continue debugger default delete do else enum export extends false finally for ' +
    'function if import in instanceof new null return super switch this throw true try typeof var void while with ' +
    'yield let static implements interface package private protected public await arguments eval options')
    .split(' '),
);

const NO_ERROR_HALF = ' (no error half)';

export function camelCase(name) {
  return name.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());
}

function docComment(text, indent) {
  if (!text) return '';
  const lines = String(text).replace(/\*\//g, '*\\/').split('\n');
  if (lines.length === 1) return `${indent}/** ${lines[0].trim()} */\n`;
  return `${indent}/**\n${lines.map((l) => `${indent} * ${l.trim()}`).join('\n')}\n${indent} */\n`;
}

/** Parses a notation ("list<ImportRow>", "map<string, i32>", "Session?") into a tree. */
export function parseNotation(text) {
  let pos = 0;
  const fail = (why) => {
    throw new Error(`bad notation ${JSON.stringify(text)}: ${why}`);
  };
  const skip = () => {
    while (text[pos] === ' ') pos++;
  };
  const eat = (token) => {
    skip();
    if (text.startsWith(token, pos)) {
      pos += token.length;
      return true;
    }
    return false;
  };
  const expect = (token) => eat(token) || fail(`expected ${token}`);
  const word = () => {
    skip();
    const m = /^[A-Za-z0-9_]+/.exec(text.slice(pos));
    if (!m) fail('expected a type');
    pos += m[0].length;
    return m[0];
  };
  const type = () => {
    let t = primary();
    while (eat('?')) t = { kind: 'optional', inner: t };
    return t;
  };
  const primary = () => {
    if (eat('(')) {
      const items = [type()];
      while (eat(',')) items.push(type());
      expect(')');
      return { kind: 'tuple', items };
    }
    const w = word();
    if (w === 'list' || w === 'map') {
      expect('<');
      const first = type();
      if (w === 'map') {
        expect(',');
        const value = type();
        expect('>');
        return { kind: 'map', key: first, value };
      }
      expect('>');
      if (eat('of fixed length')) return { kind: 'fixed', inner: first, length: Number(word()) };
      return { kind: 'list', inner: first };
    }
    if (['i32', 'bool', 'string', 'unit'].includes(w)) return { kind: w };
    if (!/^[A-Z]/.test(w)) fail(`unknown scalar ${w}`);
    return { kind: 'named', name: w };
  };
  const t = type();
  skip();
  if (pos !== text.length) fail(`unexpected ${text.slice(pos)}`);
  return t;
}

/** The TypeScript type of a notation tree. */
export function tsType(t) {
  switch (t.kind) {
    case 'i32':
      return 'number';
    case 'bool':
      return 'boolean';
    case 'string':
      return 'string';
    case 'unit':
      return 'null';
    case 'optional':
      return `${tsType(t.inner)} | null`;
    case 'list': {
      const inner = tsType(t.inner);
      return /[ |]/.test(inner) ? `(${inner})[]` : `${inner}[]`;
    }
    case 'fixed':
      return `[${Array.from({ length: t.length }, () => tsType(t.inner)).join(', ')}]`;
    case 'tuple':
      return `[${t.items.map(tsType).join(', ')}]`;
    case 'map':
      return `Record<string, ${tsType(t.value)}>`;
    case 'named':
      return t.name;
  }
  throw new Error(`unknown type kind ${t.kind}`);
}

function namesIn(t, out) {
  if (t.kind === 'named') out.add(t.name);
  for (const inner of [t.inner, t.key, t.value, ...(t.items ?? [])]) if (inner) namesIn(inner, out);
}

/** How a command answers: "wrapped" (a value or a CommandError), "plain" or "none". */
export function resultForm(result) {
  if (result === 'none') return { form: 'none', tree: { kind: 'unit' } };
  if (result.endsWith(NO_ERROR_HALF)) return { form: 'plain', tree: parseNotation(result.slice(0, -NO_ERROR_HALF.length)) };
  return { form: 'wrapped', tree: parseNotation(result) };
}

function checkCatalogue(catalogue) {
  if (!catalogue || !Array.isArray(catalogue.commands) || !Array.isArray(catalogue.types)) {
    throw new Error('the command catalogue has no commands and types');
  }
}

/** The TypeScript source of the catalogue's named types. */
export function generateTypes(catalogue) {
  checkCatalogue(catalogue);
  const out = [];
  for (const t of catalogue.types) {
    if (typeof t.name !== 'string' || !/^[A-Z][A-Za-z0-9]*$/.test(t.name)) throw new Error(`bad type name ${JSON.stringify(t.name)}`);
    const field = (f, indent) => `${docComment(f.documentation, indent)}${indent}${f.name}${f.optional ? '?' : ''}: ${tsType(parseNotation(f.notation))};`;
    const doc = docComment(t.documentation, '');
    if (t.kind === 'enum') {
      out.push(`${doc}export type ${t.name} = ${t.variants.map((v) => JSON.stringify(v)).join(' | ') || 'never'};`);
    } else if (t.kind === 'union') {
      // An object tagged by `t.tag`; a case's members stand beside the tag.
      const cases = t.cases.map((c) => {
        const members = [`${t.tag}: ${JSON.stringify(c.name)}`, ...c.fields.map((f) => `${f.name}${f.optional ? '?' : ''}: ${tsType(parseNotation(f.notation))}`)];
        const own = `{ ${members.join('; ')} }`;
        return `${docComment(c.documentation, '  ')}  | ${c.membersOf ? `(${own} & ${c.membersOf})` : own}`;
      });
      out.push(`${doc}export type ${t.name} =\n${cases.join('\n') || '  never'};`);
    } else {
      out.push(`${doc}export interface ${t.name} {\n${t.fields.map((f) => field(f, '  ')).join('\n')}\n}`);
    }
  }
  return `// Generated by scripts/gen-api.mjs from the core's command catalogue. Do not edit.\n\n${out.join('\n\n')}\n`;
}

/** The TypeScript source of the client for a catalogue ({commands, types, constants}). */
export function generateApi(catalogue) {
  checkCatalogue(catalogue);
  const seen = new Set();
  const used = new Set();
  const methods = [];
  for (const command of catalogue.commands) {
    const { name, arguments: args = [], documentation = '' } = command;
    if (typeof name !== 'string' || !/^[a-z][a-z0-9_]*$/.test(name)) throw new Error(`bad command name ${JSON.stringify(name)}`);
    if (seen.has(name)) throw new Error(`command ${name} is listed twice`);
    seen.add(name);

    // An argument may be left out only when every later one may be too.
    let trailingOptional = true;
    const shaped = [];
    for (let i = args.length - 1; i >= 0; i--) {
      const key = camelCase(args[i].name);
      const type = parseNotation(args[i].notation);
      namesIn(type, used);
      const optional = type.kind === 'optional';
      trailingOptional = trailingOptional && optional;
      const local = RESERVED.has(key) ? `${key}_` : key;
      const ts = optional && !trailingOptional ? `${tsType(type)} | undefined` : tsType(type);
      shaped.unshift({ key, local, decl: `${local}${optional && trailingOptional ? '?' : ''}: ${ts}` });
    }
    const signature = [...shaped.map((p) => p.decl), 'options?: CallOptions'].join(', ');
    const sent = shaped.length === 0 ? '{}' : `{ ${shaped.map((p) => (p.local === p.key ? p.key : `${p.key}: ${p.local}`)).join(', ')} }`;
    const { form, tree } = resultForm(command.result);
    namesIn(tree, used);
    const type = tsType(tree);
    methods.push(
      `${docComment(documentation, '  ')}  ${camelCase(name)}: (${signature}) =>\n    ${form === 'wrapped' ? 'wrapped' : 'plain'}<${type}>('${name}', ${sent}, options),`,
    );
  }
  const named = catalogue.types.map((t) => t.name).filter((n) => used.has(n));
  const names = [...seen].map((n) => `  '${n}',`).join('\n');
  const docs = catalogue.commands.map((c) => `  ${c.name}: ${JSON.stringify(c.documentation ?? '')},`).join('\n');
  const constants = Object.entries(catalogue.constants ?? {})
    .map(([k, v]) => `export const ${k} = ${JSON.stringify(v)};`)
    .join('\n');
  return `// Generated by scripts/gen-api.mjs from the core's command catalogue. Do not edit.
import { plain, wrapped, type CallOptions } from '../client';
${named.length ? `import type { ${named.join(', ')} } from './types';\n` : ''}
/** Every command the core serves, in table order. */
export const commandNames = [
${names}
] as const;

export type CommandName = (typeof commandNames)[number];

/** The table's documentation of each command. */
export const commandDocs: Record<CommandName, string> = {
${docs}
};

/** One method per command: plain ones return the shell's promise, the others a result record. */
export const api = {
${methods.join('\n')}
};

${constants}
`;
}

function main() {
  const here = dirname(fileURLToPath(import.meta.url));
  const dir = join(here, '..', 'src', 'api', 'generated');
  const source = join(dir, 'commands.json');
  if (!existsSync(source)) {
    console.error(`gen-api: ${source} is missing; run scripts/build (it prints the command catalogue) first.`);
    process.exit(1);
  }
  const catalogue = JSON.parse(readFileSync(source, 'utf8'));
  for (const [file, text] of [
    ['types.ts', generateTypes(catalogue)],
    ['api.ts', generateApi(catalogue)],
  ]) {
    const target = join(dir, file);
    if (!existsSync(target) || readFileSync(target, 'utf8') !== text) writeFileSync(target, text);
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main();
