// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { MappingView } from '../../api/schedules';
import { editedFrom, filterOptions, keysText, mapToSave, modeOptions } from './logic';

const view: MappingView = {
  scheduleId: 1,
  mapBy: 'wbs',
  codeType: '',
  map: [{ billId: 4, keys: ['W1', 'GONE'] }],
  wbs: [
    { key: 'W0', label: 'T Tower', depth: 0, cost: '10.00' },
    { key: 'W1', label: '1.1 Substructure', depth: 1, cost: '4.00' },
  ],
  codeTypes: [
    { name: 'Zone', values: [{ key: 'Z1', label: 'Z1 North', depth: 0, cost: '1.00' }] },
    { name: 'Area', values: [] },
  ],
  mappedCost: [[4, '4.00']],
};

describe('schedule mapping being edited', () => {
  it('starts from the view, with the first code type when none is stored', () => {
    const edited = editedFrom(view);
    expect(edited.codeType).toBe('Zone');
    expect(mapToSave(edited)).toEqual([{ billId: 4, keys: ['W1', 'GONE'] }]);
    expect(editedFrom({ ...view, codeType: 'Area' }).codeType).toBe('Area');
    expect(editedFrom({ ...view, codeTypes: [] }).codeType).toBe('');
  });

  it('shows keys by their labels and filters options by label, ignoring case', () => {
    const edited = editedFrom(view);
    expect(keysText(edited.keys.get(4), modeOptions(view, edited))).toBe('1.1 Substructure; GONE');
    expect(keysText(undefined, view.wbs)).toBe('');
    expect(filterOptions(view.wbs, 'SUB').map((o) => o.key)).toEqual(['W1']);
    expect(modeOptions(view, { ...edited, mapBy: 'code' }).map((o) => o.key)).toEqual(['Z1']);
  });
});
