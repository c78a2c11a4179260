// Run in the desktop window by the smoke test (KORVATA_SMOKE_SCRIPT): walks a
// first start through the page's own controls — the new workspace's file
// follows the company's name in the isolated folder, it creates the workspace
// and the Administrator, signs out, signs in again — then, on a project the
// script makes through the commands, reads a subcontract certificate in the
// 1280 × 800 window and has a site engineer record a measurement sheet. It
// writes a diagnostics archive to __MARKER__ as the sign that every step
// passed; a step that fails writes one named after the failure beside it
// ("failed-…zip") instead.
(() => {
  if (window.top !== window) return;
  const password = 'smoke test password';
  const folder = '__DIR__';
  const long = `Piling: bored cast-in-place reinforced concrete piles ${'including boring, reinforcement cages, concrete and trimming of heads, '.repeat(6)}complete`.slice(0, 420);

  // Waits until `check` answers a value, looking again whenever the page
  // changes; fails with `what` past a generous bound.
  const until = (what, check, bound = 60000) =>
    new Promise((resolve, reject) => {
      let observer = null;
      let timer = null;
      const done = (settle, value) => {
        observer?.disconnect();
        clearTimeout(timer);
        settle(value);
      };
      const look = () => {
        let found = null;
        try {
          found = check();
        } catch {
          found = null;
        }
        if (found) done(resolve, found);
        return found;
      };
      if (look()) return;
      observer = new MutationObserver(look);
      observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
      timer = setTimeout(() => done(reject, new Error(`not seen: ${what}`)), bound);
    });
  const check = (ok, what) => {
    if (!ok) throw new Error(what);
  };

  const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
  const heading = () => text(document.querySelector('h1'));
  const nameOf = (el) => {
    const by = el.getAttribute('aria-labelledby');
    if (by) return by.split(' ').map((id) => text(document.getElementById(id))).join(' ');
    return el.getAttribute('aria-label') ?? text(el);
  };
  const all = (selector, scope = document) => [...scope.querySelectorAll(selector)];
  const named = (selector, name, scope = document) =>
    all(selector, scope).find((el) => (name instanceof RegExp ? name.test(nameOf(el)) : nameOf(el) === name)) ?? null;
  const button = (name, scope = document) => {
    const b = named('button, [role="tab"]', name, scope);
    return b && !b.disabled ? b : null;
  };
  const field = (label, scope = document) => {
    const l = all('label', scope).find((x) => text(x) === label);
    return (l && document.getElementById(l.htmlFor)) || named('input, select, textarea', label, scope);
  };
  const fill = (input, value) => {
    const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const inView = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight;
  };
  const whole = (el) => el.scrollWidth <= el.clientWidth + 1;

  // Commands through the window's own message handler, answered on the
  // page's hook under ids of their own.
  let nextId = 1e9;
  const answers = new Map();
  const call = (cmd, args) =>
    new Promise((resolve, reject) => {
      const hooks = window.__korvata;
      if (!hooks.smokeWrapped) {
        const resolveOriginal = hooks.resolve;
        hooks.resolve = (id, ok, value) => {
          const waiting = answers.get(id);
          if (!waiting) return resolveOriginal(id, ok, value);
          answers.delete(id);
          if (ok) waiting.resolve(value);
          else waiting.reject(new Error(`${cmd}: ${JSON.stringify(value)}`));
        };
        hooks.smokeWrapped = true;
      }
      const id = ++nextId;
      answers.set(id, { resolve, reject });
      window.webkit.messageHandlers.korvata.postMessage(JSON.stringify({ id, kind: 'invoke', cmd, args }));
    });

  const signIn = async (username, secret) => {
    await until('the sign-in card', () => heading().startsWith('Sign in to '));
    fill(field('Username'), username);
    fill(field('Password'), secret);
    button('Sign in').click();
  };
  const frame = () => until('the frame', () => document.querySelector('nav[aria-label="Modules"]'));
  const logOut = async () => {
    await frame();
    button('Log out', document.querySelector('[role="toolbar"][aria-label="Toolbar"]')).click();
  };
  const openModule = async (name) => (await until(`the module ${name}`, () => button(name, document.querySelector('nav[aria-label="Modules"]')))).click();
  const openProject = async (code) => {
    const row = await until(`the project ${code}`, () => all('tr', named('[role="grid"]', 'Projects') ?? document).find((r) => text(r).includes(code)));
    row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    await until(`project ${code} open`, () => text(named('footer', 'Status')).includes(`Project: ${code}`));
  };

  // A project of three items, a subcontract on the third with a draft
  // certificate, and a site engineer who is a member.
  const seed = async () => {
    const tree = await call('get_eps_tree', {});
    const project = await call('create_project', {
      input: { epsNodeId: tree.nodes[0].id, code: 'P-100', name: 'North tower', client: 'Acme Holdings', consultant: '', contractor: '',
               currency: 'SAR', status: 'active', contractType: 'remeasured', start: null, completion: null },
    });
    let view = await call('load_boq', { projectId: project.id });
    view = await call('create_bill', {
      projectId: project.id, version: view.version,
      bill: { no: '1', name: 'Substructure', kind: 'measured', pay: null, methodOfMeasurement: '', notes: '', rule: { prefix: '1', separator: '.', digits: 3, start: 1, step: 1 } },
    });
    const row = (ref, description, unit, qty, rate) => ({ billNo: null, ref, description, unit, qty, rate, remarks: '', isSubItem: false, isSummary: false });
    view = await call('append_boq_rows', {
      projectId: project.id, version: view.version, billId: view.bills[0].id,
      rows: [row('1.001', 'Concrete', 'm3', '10', '5'), row('1.002', 'Blockwork', 'm3', '10', '5'), row('1.003', long, 'm', '1000', '95')],
    });
    const version = () => call('project_version_of', { projectId: project.id });
    const pool = await call('save_subcontractor', {
      subcontractor: { id: null, name: 'Al Noor Piling and Foundations Contracting', trade: '', contact: '', phone: '', email: '', crNo: '', vatNo: '', rating: 2, notes: '' },
    });
    const defaults = await call('subcontract_defaults', { projectId: project.id });
    const sc = await call('save_subcontract', { projectId: project.id, version: await version(), subcontract: { ...defaults, subcontractorId: pool, package: 'Piling' } });
    await call('assign_sc_items', { subcontractId: sc, version: await version(), itemIds: [view.items[2].id], splitPct: null, splitQty: null });
    await call('start_sc_cert', { subcontractId: sc, version: await version(), cutoff: '2026-01-31' });
    const site = await call('create_user', {
      input: { name: 'Sami Site', username: 'site', email: null, edition: 'full', active: true, roles: ['site'] },
      tempPassword: 'temporary pass 1',
    });
    await call('set_project_members', { id: project.id, userIds: [site] });
  };

  // The subcontract certificate at the window's 1280 × 800.
  const certificate = async () => {
    check(window.innerWidth === 1280, `the window is ${window.innerWidth} wide`);
    await openProject('P-100');
    await openModule('Subcontractors');
    const listed = await until('the subcontract SC-001', () => all('tr', named('[role="grid"]', 'Subcontracts')).find((r) => text(r).includes('SC-001')));
    for (const shown of ['Al Noor Piling and Foundations Contracting', '95,000.00']) {
      const cell = all('td', listed).find((c) => text(c) === shown);
      check(cell && whole(cell), `${shown} shown whole in the list`);
    }
    listed.click();
    (await until('the Certificates tab', () => button('Certificates', named('[role="tablist"]', 'Subcontract')))).click();
    (await until('certificate No. 1', () => button(/^No\. 1 · Draft/))).click();
    const lines = await until('the certificate lines', () => named('table', 'Certificate lines'));
    const line = await until('the certificate line', () => all('tr', lines)[1]);
    const cells = all('td', line);
    const shown = cells.map(text).filter((_, i) => i !== 1 && i !== 7);
    check(JSON.stringify(shown) === JSON.stringify(['1.003', 'm', '1,000', '95.00', '0', '0', '0.00']), `the line reads ${JSON.stringify(shown)}`);
    check(inView(cells[1]), 'the description wraps in view');
    for (const header of ['Unit', 'Rate', 'To date', 'Amount']) check(inView(named('th', header, lines)), `${header} in view`);
    const summary = named('table', 'Certificate summary');
    const summaryRow = (pattern) => all('tr', summary).find((r) => pattern.test(text(r)));
    for (const pattern of [/^A\s+Work done/, /^Amount due/]) check(inView(summaryRow(pattern)), `${pattern} in view`);
    // A quantity typed and left with Enter; typed again should the line have
    // been drawn afresh under it before it was left.
    const amountShown = () => all('td', all('tr', named('table', 'Certificate lines'))[1]).some((c) => text(c) === '38,000.00');
    for (let attempt = 1; ; ++attempt) {
      const toDate = await until('the quantity to date of 1.003', () => field('To date 1.003'));
      toDate.focus();
      const focused = document.activeElement === toDate;
      fill(toDate, '400');
      toDate.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      // A window without the input focus moves no focus: the page is told the field was left.
      if (!focused) toDate.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
      else if (document.activeElement === toDate) toDate.blur();
      try {
        await until('the amount to date 38,000.00', amountShown, 10000);
        break;
      } catch (error) {
        if (attempt === 3) throw error;
      }
    }
    for (const name of ['Submit', 'Export…']) check(inView(named('button', name)), `${name} in view`);
    check(inView(summaryRow(/Amount due/)), 'Amount due in view after typing');
  };

  // The site engineer's first sign-in and a measurement sheet on the first item.
  const siteEngineer = async () => {
    await logOut();
    await signIn('site', 'temporary pass 1');
    await until('the new password card', () => heading() === 'Choose a new password');
    const temporary = field('Temporary password');
    if (temporary && temporary.value === '') fill(temporary, 'temporary pass 1');
    fill(field('New password'), 'brand new pass 2');
    fill(field('Confirm new password'), 'brand new pass 2');
    button('Change password').click();
    await frame();
    await openProject('P-100');
    await openModule('Measurement sheets & IRs');
    (await until('New sheet', () => button('New sheet'))).click();
    const dialog = await until('the new sheet dialog', () => named('[role="dialog"]', 'New measurement sheet'));
    fill(field('Length 1', dialog), '2');
    fill(field('Width 1', dialog), '3');
    button('Save', dialog).click();
    await until('the dialog closed', () => !document.body.contains(dialog));
    await until('sheet MS-001 on 1.001 Concrete of 6', () => {
      const sheet = all('tr', named('[role="grid"]', 'Measurement sheets')).find((r) => text(r).includes('MS-001'));
      const cells = sheet ? all('td', sheet).map(text) : [];
      return cells.includes('1.001 Concrete') && cells.includes('6');
    });
  };

  const steps = async () => {
    await until('the new workspace card', () => heading() === 'Create a workspace');
    fill(field('Company / workspace name'), 'Acme Trading');
    await until('the file named after the company', () => field('File').value === `${folder}/Acme Trading.kvxdb`);
    button('Create workspace').click();
    await until('the Administrator card', () => heading() === 'Create the Administrator');
    fill(field('Your name'), 'Smoke Admin');
    fill(field('Password'), password);
    fill(field('Confirm password'), password);
    button('Create and sign in').click();
    await logOut();
    await signIn('admin', password);
    await frame();
    await seed();
    // Signed in afresh, the frame reads the projects the commands made.
    await logOut();
    await signIn('admin', password);
    await frame();
    await certificate();
    await siteEngineer();
  };

  const archive = (path) => window.webkit.messageHandlers.korvata.postMessage(JSON.stringify({ id: 1e9, kind: 'invoke', cmd: 'export_diagnostics', args: { path } }));
  const begin = () =>
    steps().then(
      () => archive('__MARKER__'),
      (error) => archive(`${folder}/failed-${String(error.message ?? error).replace(/[^A-Za-z0-9 .,=-]+/g, '_').slice(0, 150)}.zip`),
    );
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', begin);
  else begin();
})();
