// Quote packages as the core sends them: amounts are decimal texts. A line's
// rates (by supplier, in supplier order) and its lowest are read-only; a blank
// rate of a price edit means not priced.

export type { PackageInput, PackageRow, PackageView, PriceEdit, QuoteLine, SupplierInput, SupplierView } from './generated/types';
