import { describe, expect, it } from 'vitest';
import { buildInput, canBuild, emptyForm, readDocsReport } from './logic';

const nodes = [
  { id: 4, parentId: null, name: 'Enterprise', sort: 1 },
  { id: 9, parentId: 4, name: 'Region', sort: 1 },
];

describe('the documents form', () => {
  it('starts under the first node in the default currency and builds only when it may', () => {
    const form = emptyForm(nodes as never);
    expect([form.epsNodeId, form.currency, form.contractType]).toEqual([4, 'SAR', 'remeasured']);
    const filled = { ...form, code: '  P-1 ', name: ' Tower ' };
    const cases: [typeof form, boolean, boolean, boolean][] = [
      [filled, true, false, true],
      [filled, false, false, false],
      [filled, true, true, false],
      [{ ...filled, code: '   ' }, true, false, false],
      [{ ...filled, name: '' }, true, false, false],
      [{ ...filled, epsNodeId: null }, true, false, false],
    ];
    for (const [f, may, running, want] of cases) expect(canBuild(f, may, running)).toBe(want);
    expect(buildInput(filled)).toMatchObject({ code: 'P-1', name: 'Tower', boq: null, xer: null, contract: null });
  });

  it('reads a stored report only when it has the lists of one', () => {
    expect(readDocsReport('{"projectId":1,"findings":[],"particulars":[],"reconciliation":[],"items":0,"activities":0}'))
      .not.toBeNull();
    for (const text of ['{"findings":[]}', 'not json', 'null']) expect(readDocsReport(text)).toBeNull();
  });
});
