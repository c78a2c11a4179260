#pragma once
// The labels of stored status keys, as every screen shows them: exports and
// reports show a key through here too, so that a file reads as the window
// does. One table per kind of key; a key a kind does not list is shown as it is.
#include <string>
#include <string_view>

namespace kv {

enum class StatusKind { Period, Ir, Sheet, Expense, Variation, Subcontract, SubcontractCertificate, Notice, QuotePackage, Issue, AuditSeverity };

// The label of `key` of that kind ("approved" → "Approved", a period's
// "draft" → "Draft (IPA)"); the key itself when the kind does not list it.
std::string status_label(StatusKind kind, std::string_view key);

}  // namespace kv
