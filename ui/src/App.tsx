import { lazy, Suspense, useEffect } from 'react';
import { AppProvider, useApp } from './app/AppContext';
import { Gate } from './gate/Gate';
import { OpenedFileHandler } from './gate/OpenedFileHandler';
import './styles/components.css';
import './styles/gate.css';
import './styles/frame.css';

// The frame and every screen come in a script of their own: the page script
// that opening the address waits for holds the gate alone. It is fetched as
// soon as the gate's first card is on the screen (after the frame that draws
// it), while the user signs in.
const loadFrame = () => import('./frame/Frame');
const Frame = lazy(() => loadFrame().then((module) => ({ default: module.Frame })));

function FrameAhead() {
  const { status } = useApp();
  const shown = status !== null;
  useEffect(() => {
    if (!shown) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => void loadFrame().catch(() => {}), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [shown]);
  return null;
}

/** The page: the gate with the frame inside it, and the handler of files handed over by the system. */
export function App() {
  return (
    <AppProvider>
      <Gate>
        <Suspense fallback={<main className="gate gate-loading" aria-busy="true" />}>
          <Frame />
        </Suspense>
      </Gate>
      <FrameAhead />
      <OpenedFileHandler />
    </AppProvider>
  );
}
