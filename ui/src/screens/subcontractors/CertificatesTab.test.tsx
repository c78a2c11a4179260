import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { ScCertRow, SubcontractDetail } from '../../api/subcontracts';
import { CertificatesTab } from './CertificatesTab';

const cert = (id: number, status: string): ScCertRow => ({
  id, no: id, cutoff: '2025-01-31', status, reference: '', submittedDate: null, certifiedDate: null,
  gross: '0.00', retention: '0.00', recovery: '0.00', netCum: '0.00', net: '0.00', vat: '0.00', due: '488549.40', paid: '0.00',
});

describe('the certificates of a subcontract', () => {
  it('shows each status by its label on the chips and in the list', () => {
    const statuses = [['draft', 'Draft'], ['submitted', 'Submitted'], ['certified', 'Certified'], ['paid', 'Paid']];
    const detail = { certificates: statuses.map(([s], i) => cert(i + 1, s)) } as SubcontractDetail;
    render(<CertificatesTab detail={detail} writable={false} run={async () => null} certId={null} openCert={() => undefined} afterChange={async () => undefined} />);
    expect([...document.querySelectorAll('.sc-chip')].map((b) => b.textContent)).toEqual(statuses.map(([, label], i) => `No. ${i + 1} · ${label} · 488,549.40`));
    const rows = within(screen.getByRole('grid', { name: 'Certificates' })).getAllByRole('row').slice(1);
    expect(rows.map((r) => within(r).getAllByRole('gridcell')[2].textContent)).toEqual(statuses.map(([, label]) => label));
  });
});
