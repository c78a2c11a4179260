import { forwardRef, useId, useState } from 'react';
import { useApp } from '../app/AppContext';
import { runCommandLine } from './commandLine';

export interface CommandLineProps {
  onCommand: (name: string) => void;
}

/**
 * The command line: a window's alias or title, or a keyword; Enter runs (the
 * first time: the field offers no suggestions of the web view's own that would
 * take that Enter), Escape clears. Its answer belongs to the window it was
 * given in and goes when another window comes up.
 */
export const CommandLine = forwardRef<HTMLInputElement, CommandLineProps>(function CommandLine({ onCommand }, ref) {
  const { catalogue, access, openWindow, activeWindow } = useApp();
  const [text, setText] = useState('');
  const [answer, setAnswer] = useState('');
  const id = useId();
  const [answeredIn, setAnsweredIn] = useState(activeWindow);
  if (answeredIn !== activeWindow) {
    setAnsweredIn(activeWindow);
    setAnswer('');
  }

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
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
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
      <p className="command-line-answer" role="status" aria-live="polite">
        {answer}
      </p>
    </form>
  );
});
