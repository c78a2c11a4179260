// Shared by the cost-control tables: the cut-off argument and negative figures.

/** The cut-off the field sends: null when it is empty. */
export function cutoffArg(text: string): string | null {
  const t = text.trim();
  return t ? t : null;
}

/** Whether a figure is shown in red. */
export function isNegative(text: string | null | undefined): boolean {
  return !!text && text.startsWith('-');
}
