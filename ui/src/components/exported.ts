/** The line a window shows when an export is written: the same for every export. */
export function exportedText(path: string): string {
  return `Exported to ${path}`;
}
