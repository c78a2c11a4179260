/*
 * Swaps the fixed English wording of a finished report for Arabic, in place. The document's title
 * is looked up first, then a visitor goes through the blocks and picks the texts of each kind that
 * may hold a label. Each of those texts goes through one lookup in a constant table, and a text
 * without an entry stays as it was. The layout must be complete before this runs, since blocks
 * added later keep their English wording.
 */
#include "domain/reports/arabic_edition.hpp"

#include <array>
#include <utility>

namespace kv {

namespace {

// English label, Arabic label; matched on the whole text, case-sensitive.
constexpr std::array<std::pair<std::string_view, std::string_view>, 55> kLabels{{
    {"Qty", "الكمية"},
    {"Date", "التاريخ"},
    {"Ref.", "المرجع"},
    {"Item", "البند"},
    {"Unit", "الوحدة"},
    {"Rate", "السعر"},
    {"Line", "السطر"},
    {"Title", "العنوان"},
    {"Total", "الإجمالي"},
    {"Lines", "البنود"},
    {"Status", "الحالة"},
    {"Amount", "المبلغ"},
    {"I  VAT", "I  ضريبة القيمة المضافة"},
    {"Project", "المشروع"},
    {"Cut-off", "تاريخ القطع"},
    {"Applied", "المطالب به"},
    {"To date", "حتى تاريخه"},
    {"Pending", "قيد الاعتماد"},
    {"Previous", "السابق"},
    {"Approved", "معتمد"},
    {"Currency", "العملة"},
    {"Certified", "المعتمد"},
    {"Amount due", "المبلغ المستحق"},
    {"Age (days)", "العمر (أيام)"},
    {"Difference", "الفرق"},
    {"Description", "الوصف"},
    {"This period", "الحالي"},
    {"Contract sum", "قيمة العقد"},
    {"A  Work done", "A  الأعمال المنفذة"},
    {"E  Retention", "E  المحتجزات"},
    {"B  Variations", "B  أوامر التغيير"},
    {"J  Amount due", "J  المبلغ المستحق"},
    {"Approved date", "تاريخ الاعتماد"},
    {"Remeasurement", "إعادة القياس"},
    {"Claims agreed", "المطالبات المتفق عليها"},
    {"Final account", "الحساب الختامي"},
    {"Pending total", "إجمالي قيد الاعتماد"},
    {"Hc Net to date", "Hc الصافي حتى تاريخه"},
    {"Contra-charges", "الخصومات المقابلة"},
    {"Approved total", "إجمالي المعتمد"},
    {"Certificate no.", "رقم الشهادة"},
    {"D  Gross to date", "D  الإجمالي حتى تاريخه"},
    {"Price adjustment", "تعديل الأسعار"},
    {"Original contract", "العقد الأصلي"},
    {"Variation register", "سجل أوامر التغيير"},
    {"Dayworks certified", "أعمال المياومة المعتمدة"},
    {"K  Other deductions", "K  استقطاعات أخرى"},
    {"Approved variations", "أوامر التغيير المعتمدة"},
    {"C  Materials on site", "C  المواد في الموقع"},
    {"F  Advance recovered", "F  استرداد الدفعة المقدمة"},
    {"Final account statement", "بيان الحساب الختامي"},
    {"H  Net this certificate", "H  صافي هذه الشهادة"},
    {"G  Previous certificates", "G  الشهادات السابقة"},
    {"Provisional sum adjustment", "تسوية المبالغ الاحتياطية"},
    {"Interim payment certificate", "شهادة الدفع المرحلية"},
}};

// The lookup gives a view into the constant table, so the text takes its own copy. No Arabic entry
// equals an English label, so a second pass over the same document changes nothing.
void translate(std::string& text) {
  if (auto arabic = arabic_label(text)) text = std::string(*arabic);
}

// std::visit needs an overload for each kind of block, which is why free text has one that does
// nothing.
struct BlockTranslator {
  void operator()(ReportHeading& heading) const { translate(heading.text); }
  void operator()(ReportText&) const {}
  void operator()(ReportFields& fields) const {
    for (auto& pair : fields.pairs) translate(pair.first);
  }
  void operator()(ReportTable& table) const {
    for (ReportColumn& column : table.columns) translate(column.label);
    for (ReportRow& row : table.rows) {
      // Only the first cell can hold a row label such as "A  Work done"; the check keeps front()
      // off a row without cells.
      if (!row.empty()) translate(row.front());
    }
    if (table.total && !table.total->empty()) translate(table.total->front());
  }
};

}  // namespace

// A linear scan, so the order of the table does not matter as long as no English label appears
// twice. Blanks count: "I  VAT" is found with its two blanks, but not with one.
std::optional<std::string_view> arabic_label(std::string_view english) {
  for (const auto& [en, ar] : kLabels) {
    if (en == english) return ar;
  }
  return std::nullopt;
}

void translate_report_ar(ReportDoc& doc) {
  translate(doc.title);
  for (ReportBlock& block : doc.blocks) std::visit(BlockTranslator{}, block);
}

}  // namespace kv
