// The password just typed at sign-in, held in memory only until the forced
// password change takes it, so a user with a temporary password types it once.
let kept: string | null = null;

export function keepSignInPassword(password: string) {
  kept = password;
}

/** The kept password, once: taking it forgets it. */
export function takeSignInPassword(): string {
  const password = kept ?? '';
  kept = null;
  return password;
}
