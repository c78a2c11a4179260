// Run in the desktop window by the smoke test (KORVATA_SMOKE_SCRIPT): walks a
// first start through the page's own controls — creates the workspace and the
// Administrator, signs out, signs in again — then writes a diagnostics archive
// to __MARKER__ as the sign that the frame was reached after signing in.
(() => {
  const password = 'smoke test password';
  let signedOut = false;
  let done = false;

  const heading = () => document.querySelector('h1')?.textContent ?? '';
  const field = (label) => {
    const l = [...document.querySelectorAll('label')].find((x) => x.textContent.trim() === label);
    return l ? document.getElementById(l.htmlFor) : null;
  };
  const fill = (label, value) => {
    const input = field(label);
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const click = (text, scope = document) =>
    [...scope.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled)?.click();

  const timer = setInterval(() => {
    if (done) return;
    const title = heading();
    if (title === 'Create a workspace') {
      click('Create workspace');
    } else if (title === 'Create the Administrator') {
      fill('Your name', 'Smoke Admin');
      fill('Password', password);
      fill('Confirm password', password);
      click('Create and sign in');
    } else if (title.startsWith('Sign in to ')) {
      fill('Username', 'admin');
      fill('Password', password);
      click('Sign in');
    } else if (document.querySelector('nav[aria-label="Modules"]')) {
      if (!signedOut) {
        signedOut = true;
        click('Log out', document.querySelector('[role="toolbar"][aria-label="Toolbar"]'));
      } else {
        done = true;
        clearInterval(timer);
        window.webkit.messageHandlers.korvata.postMessage(
          JSON.stringify({ id: 1e9, kind: 'invoke', cmd: 'export_diagnostics', args: { path: '__MARKER__' } }),
        );
      }
    }
  }, 250);
})();
