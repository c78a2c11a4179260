import { forwardRef, useId, useState } from 'react';
import { useApp } from '../app/AppContext';
import { KEYWORDS, runCommandLine } from './commandLine';

export interface CommandLineProps {
  onCommand: (name: string) => void;
}

/** The command line: a window's alias or title, or a keyword; Enter runs, Escape clears. */
export const CommandLine = forwardRef<HTMLInputElement, CommandLineProps>(function CommandLine({ onCommand }, ref) {
  const { catalogue, access, openWindow } = useApp();
  const [text, setText] = useState('');
  const [answer, setAnswer] = useState('');
  const id = useId();

  const run = () => {
    if (!catalogue) return;
    const outcome = runCommandLine(text, catalogue, access);
    setText('');
    setAnswer(outcome.kind === 'answer' ? outcome.text : '');
    if (outcome.kind === 'window') openWindow(outcome.key);
    else if (outcome.kind === 'command') onCommand(outcome.name);
  };

  return (
    <form
      className="command-line"
      onSubmit={(e) => {
        e.preventDefault();
        run();
      }}
    >
      <label htmlFor={id} className="command-line-label">
        Command
      </label>
      <input
        ref={ref}
        id={id}
        className="command-line-input"
        value={text}
        placeholder="Type a command or window, e.g. PROJ, USERS, DASH (Ctrl+K)"
        list={`${id}-suggestions`}
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => {
          setText(e.target.value);
          setAnswer('');
        }}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            setText('');
            e.currentTarget.blur();
          }
        }}
      />
      <datalist id={`${id}-suggestions`}>
        {catalogue?.modules.map((m) => (
          <option key={m.key} value={m.alias} label={m.title} />
        ))}
        {Object.keys(KEYWORDS).map((k) => (
          <option key={k} value={k} />
        ))}
      </datalist>
      <p className="command-line-answer" role="status" aria-live="polite">
        {answer}
      </p>
    </form>
  );
});
