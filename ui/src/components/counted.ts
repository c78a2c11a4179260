/** A count with its noun in the right number: "1 item", "2 items", "1,250 rows". */
export function counted(n: number, one: string, many = `${one}s`): string {
  return `${n.toLocaleString('en')} ${n === 1 ? one : many}`;
}
