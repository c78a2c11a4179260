#pragma once
// The Arabic edition of a report: the same document with its fixed English
// wording replaced by Arabic wording from one table of labels.
#include <optional>
#include <string_view>

#include "domain/reports/report_doc.hpp"

namespace kv {

// The Arabic text of an English label of the table (whole text, byte for byte),
// or none.
std::optional<std::string_view> arabic_label(std::string_view english);

// Replaces, in place, every label of the table found in the title, the heading
// texts, the labels of fields, the column labels and the first cell of every
// body row and of the total row. Subtitle, project, currency, date, text
// blocks, field values and every other cell stay as they are; `lang` is the
// caller's to set. Never fails.
void translate_report_ar(ReportDoc& doc);

}  // namespace kv
