/*
 * Registers the descriptions of the quote package records through constants at namespace scope,
 * and reads the line argument of save_quote_line. The reader empties the three computed figures,
 * so whatever a client sent in them can't reach the code that saves the line.
 */
#include "commands/pricing/quotes_wire.hpp"

#include "base/type_desc.hpp"

namespace kv::pricing {

namespace {

const TypeRegistration kPackageInputType{described_type<PackageInput>()};
const TypeRegistration kSupplierInputType{described_type<SupplierInput>()};
const TypeRegistration kQuoteLineType{described_type<QuoteLine>()};
const TypeRegistration kSupplierViewType{described_type<SupplierView>()};
const TypeRegistration kPackageViewType{described_type<PackageView>()};
const TypeRegistration kPackageRowType{described_type<PackageRow>()};
const TypeRegistration kPriceEditType{described_type<PriceEdit>()};

}  // namespace

QuoteLine read_quote_line(const Args& args, std::string_view key) {
  QuoteLine line = read_record_arg<QuoteLine>(args, key);
  line.rates.clear();
  line.lowest.reset();
  line.boq_rate.reset();
  return line;
}

}  // namespace kv::pricing
