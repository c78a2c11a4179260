import { describe, expect, it } from 'vitest';
import { adoptionEffect, itemLabel, quantityLabel } from './logic';

describe('the rate analysis window', () => {
  const seventy = 'x'.repeat(69);
  it.each([
    ['Excavation', 'A1 — Excavation'],
    [`${seventy}yz`, `A1 — ${seventy}y`],
    // Code points, not UTF-16 units: a character outside the basic plane counts once and is never split.
    [`${'é'.repeat(69)}𝔸𝔹`, `A1 — ${'é'.repeat(69)}𝔸`],
    ['', 'A1 — '],
  ])('shows the item %j as %j', (description, label) => {
    expect(itemLabel({ ref: 'A1', description })).toBe(label);
  });

  it.each([
    ['', 'Qty per unit'],
    ['   ', 'Qty per unit'],
    ['20', 'Crew / number'],
    ['0', 'Crew / number'],
  ])('labels the quantity with productivity %j as %j', (productivity, label) => {
    expect(quantityLabel(productivity)).toBe(label);
  });
});

describe('adoptionEffect', () => {
  it('says the item, both rates as rates are shown and what changes with them', () => {
    expect(adoptionEffect('1.001', '1250', '1312.5')).toBe(
      'The BOQ rate of 1.001 changes from 1,250.00 to 1,312.50. The contract sum changes with it, and so does every payment application not yet certified that holds the item; certified certificates keep their figures.',
    );
  });
});
