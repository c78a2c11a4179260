// What deleting items says before it is done: the items, and the certified
// certificates that hold them, which keep the figures they were issued with.
import { counted } from '../../components/counted';

/** "No. 1", "No. 1 and 2", "No. 1, 2 and 4". */
function numbers(nos: number[]): string {
  if (nos.length === 1) return `No. ${nos[0]}`;
  return `No. ${nos.slice(0, -1).join(', ')} and ${nos[nos.length - 1]}`;
}

/**
 * The question of the delete dialog for `count` selected items (with their
 * sub-items when some are summaries), held by the certified certificates `held`.
 */
export function deleteQuestion(count: number, withSubItems: boolean, held: number[]): string {
  const asked = `Delete ${counted(count, 'item')}${withSubItems ? ' and their sub-items' : ''}?`;
  const one = count === 1 && !withSubItems;
  if (held.length === 0) return `${asked} Undo restores ${one ? 'it' : 'them'}.`;
  const certificates = `${held.length === 1 ? 'Certified certificate' : 'Certified certificates'} ${numbers(held)} ${held.length === 1 ? 'holds' : 'hold'}`;
  const keeps = held.length === 1 ? 'it keeps' : 'they keep';
  return one
    ? `${asked} ${certificates} it: ${keeps} its figures as certified, and the item leaves the BOQ, the contract sum and every application not yet certified. Undo restores it.`
    : `${asked} ${certificates} them: ${keeps} their figures as certified, and the items leave the BOQ, the contract sum and every application not yet certified. Undo restores them.`;
}
