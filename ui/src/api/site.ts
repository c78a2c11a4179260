// The site records as the core sends them: quantities, rates, units and
// amounts are decimal text, dates "YYYY-MM-DD", ids plain numbers.
export type {
  AttendanceEdit,
  AttendanceMonth,
  CostCategory,
  DimLine,
  ExpenseRow,
  ImportCount,
  Ir,
  Position,
  Sheet,
  StaffMember,
} from './generated/types';
