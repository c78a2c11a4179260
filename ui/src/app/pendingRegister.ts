// The register a "registers:" menu command named, kept by the frame until the
// registers window starts and takes it, once.
let register: string | null = null;

export function rememberRegister(name: string) {
  register = name;
}

export function takeRegister(): string | null {
  const r = register;
  register = null;
  return r;
}
