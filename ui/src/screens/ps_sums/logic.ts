// The instruction dialog's starting values and what it sends.
import type { Instruction, SumRow } from '../../api/change';

export function sumLabel(s: SumRow): string {
  const text = `${s.ref} ${s.description}`.trim();
  return text.length > 80 ? `${text.slice(0, 79)}…` : text;
}

/** A new instruction: on the first listed sum, dated `today`, amount 0. */
export function newInstruction(sums: SumRow[], today: string): Instruction {
  return { id: null, itemId: sums[0]?.itemId ?? 0, ref: '', date: today, description: '', amount: '0' };
}

/** The instruction as the dialog sends it: without a quantity, which only other callers set. */
export function instructionInput(i: Instruction): Instruction {
  return { id: i.id, itemId: i.itemId, ref: i.ref, date: i.date, description: i.description, amount: i.amount };
}
