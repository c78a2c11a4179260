// The site records as the core sends them: quantities, rates, units and
// amounts are decimal text, dates "YYYY-MM-DD", ids plain numbers.
export type {
  AttendanceEdit,
  AttendanceMonth,
  CostCategory,
  DimLine,
  ExpenseRow,
  ExpenseStatus,
  ImportCount,
  Ir,
  IrStatus,
  Position,
  PositionUnit,
  Sheet,
  SheetStatus,
  StaffMember,
} from './generated/types';
