import { useState } from 'react';
import { api } from '../../api/generated/api';
import { unwrapResult } from '../../api/client';
import { broadcastCommand } from '../../api/bus';
import { BusyButton } from '../../components/BusyButton';
import { Dialog } from '../../components/Dialog';
import { ErrorText } from '../../components/ErrorText';
import { useAction } from '../../components/useAction';

/** Fills the workspace with three invented projects to explore the software with. */
export function DemoProjectsDialog({ onClose }: { onClose: () => void }) {
  const action = useAction();
  const [added, setAdded] = useState(false);

  const add = async () => {
    const ids = await action.run(async () => unwrapResult(await api.addDemoProjects()));
    if (ids === undefined) return;
    setAdded(true);
    broadcastCommand('refresh');
  };

  const actions = added ? (
    <button type="button" className="btn btn-primary" onClick={onClose}>
      Close
    </button>
  ) : (
    <>
      <button type="button" className="btn" onClick={onClose} disabled={action.busy}>
        Cancel
      </button>
      <BusyButton primary busy={action.busy} onClick={add}>
        {action.busy ? 'Adding…' : 'Add'}
      </BusyButton>
    </>
  );

  return (
    <Dialog title="Add the demo projects" onClose={onClose} width={520} actions={actions}>
      {added ? (
        <p role="status">The three demo projects were added to the projects tree.</p>
      ) : (
        <>
          <p>
            Three invented projects of Demo Contracting Co. are added to the projects tree: Sample Tower (DEMO-ST), Garden Villas (DEMO-GV) and Logistics
            Hub (DEMO-LH).
          </p>
          <p>
            Each holds a bill of quantities, payment applications that are paid, certified, submitted and draft, variations, subcontractors, registers,
            notices, expenses and tasks, for exploring the software.
          </p>
          <ErrorText text={action.error} />
        </>
      )}
    </Dialog>
  );
}
