import { AppProvider } from './app/AppContext';
import { Frame } from './frame/Frame';
import { Gate } from './gate/Gate';
import { OpenedFileHandler } from './gate/OpenedFileHandler';
import './styles/components.css';
import './styles/gate.css';
import './styles/frame.css';

/** The page: the gate with the frame inside it, and the handler of files handed over by the system. */
export function App() {
  return (
    <AppProvider>
      <Gate>
        <Frame />
      </Gate>
      <OpenedFileHandler />
    </AppProvider>
  );
}
