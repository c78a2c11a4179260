// The "reports:" menu command (print, page setup) kept by the frame until the
// reports window starts and takes it, once.
let command: string | null = null;

export function rememberReportsCommand(name: string) {
  command = name;
}

export function takeReportsCommand(): string | null {
  const c = command;
  command = null;
  return c;
}
