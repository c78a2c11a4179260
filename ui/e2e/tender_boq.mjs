// A tender BOQ of real size: a dozen headed sections of 25 items each, every
// item with a paragraph-long description as contractors write them. Shared by
// the browser tests of the windows that pick a BOQ item.
import { seedBill, seedRows } from './boq_seed.mjs';

const WORKS = [
  ['Earthworks', 'Excavate in any material other than rock', 'm3'],
  ['Concrete', 'Supply, place and cure ready-mixed concrete', 'm3'],
  ['Reinforcement', 'Supply, cut, bend and fix high-yield deformed steel bars', 't'],
  ['Formwork', 'Provide, erect and strike plywood formwork', 'm2'],
  ['Masonry', 'Build hollow concrete blockwork in cement mortar', 'm2'],
  ['Waterproofing', 'Apply a torch-on bituminous membrane', 'm2'],
  ['Plaster', 'Apply two-coat cement and sand render', 'm2'],
  ['Tiling', 'Lay porcelain floor tiles on adhesive', 'm2'],
  ['Painting', 'Prepare and apply emulsion paint in three coats', 'm2'],
  ['Doors', 'Supply and install solid-core timber doorsets', 'nr'],
  ['Drainage', 'Lay uPVC drainage pipes in trenches', 'm'],
  ['External works', 'Lay interlocking concrete paving blocks', 'm2'],
];

const CLAUSE =
  'including all labour, plant, materials, tools, transport, temporary works, setting out, protection of finished work, making good, cleaning on completion and complying with the specification, the drawings and the Engineer’s instructions, measured net as fixed in accordance with the method of measurement, with all cutting, waste, laps, fixings, sealants and the like deemed included, and keeping the site free from water, debris and surplus material at all times';

/** The description of item `n` of a section: unique words first, then the common clause. */
export function itemDescription(work, n) {
  return `${work} zone ${n} to level ${(n % 7) + 1}, ${n % 2 ? 'internal' : 'external'} areas of block ${String.fromCharCode(65 + (n % 5))}, ${CLAUSE}.`;
}

/** The rows of the bill: a heading per section, then its items (refs "S.NNN"). */
export function tenderRows() {
  const rows = [];
  WORKS.forEach(([heading, work, unit], s) => {
    rows.push({ billNo: null, ref: `${s + 1}`, description: heading, unit: '', qty: '', rate: '', remarks: '', isSubItem: false, isSummary: true });
    for (let n = 1; n <= 25; n += 1) {
      rows.push({
        billNo: null,
        ref: `${s + 1}.${String(n).padStart(3, '0')}`,
        description: itemDescription(work, n),
        unit,
        qty: String(10 * n),
        rate: String(5 + s),
        remarks: '',
        isSubItem: false,
        isSummary: false,
      });
    }
  });
  return rows;
}

/** Seeds one bill with the tender rows; answers the BOQ view. */
export async function seedTenderBoq(server, projectId) {
  const bill = await seedBill(server, projectId, { no: '1', name: 'Main works' });
  return seedRows(server, projectId, bill.bills[0].id, tenderRows());
}
