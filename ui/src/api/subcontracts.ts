// The subcontractor pool, subcontracts, their lines, certificates, payments
// and the application check as the core sends them.
export type {
  ScCertDetail,
  ScCertLine,
  ScCertRow,
  ScLine,
  ScLineInput,
  ScPayment,
  ScQtyEdit,
  Subcontractor,
  SubcontractDetail,
  SubcontractInput,
  SubcontractRow,
  VerifyLine,
  VerifyReport,
} from './generated/types';
