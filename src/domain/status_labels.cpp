/*
 * Turns a stored key into its display label: the kind picks one of the constant tables, and a
 * shared linear search looks the key up in it. A key that is not found comes back unchanged, so a
 * new or unexpected status still shows as something. The tables are separate because the same key
 * can read differently from kind to kind.
 */
#include "domain/status_labels.hpp"

#include <array>
#include <utility>

namespace kv {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// The same texts as the front end's label maps (ui/src/components/statusLabels.ts).
constexpr std::array kPeriod{Pair{"draft", "Draft (IPA)"}, Pair{"submitted", "Submitted"}, Pair{"certified", "Certified"},
                             Pair{"paid", "Paid"}};
// There is no "draft" here, so a request with that key would show it in lower case, as stored.
constexpr std::array kIr{Pair{"submitted", "Submitted"}, Pair{"approved", "Approved"}, Pair{"rejected", "Rejected"}};
constexpr std::array kSheet{Pair{"draft", "Draft"}, Pair{"submitted", "Submitted"}, Pair{"approved", "Approved"},
                            Pair{"rejected", "Rejected"}};
constexpr std::array kExpense{Pair{"draft", "Draft"}, Pair{"approved", "Approved"}, Pair{"paid", "Paid"},
                              Pair{"rejected", "Rejected"}};
constexpr std::array kVariation{Pair{"draft", "Draft"}, Pair{"pending", "Pending"}, Pair{"approved", "Approved"},
                                Pair{"rejected", "Rejected"}};
constexpr std::array kSubcontract{Pair{"active", "Active"}, Pair{"closed", "Closed"}};
// The same four keys as a period, but "draft" reads "Draft" here and "Draft (IPA)" there, so the
// two cannot share a table.
constexpr std::array kSubcontractCertificate{Pair{"draft", "Draft"}, Pair{"submitted", "Submitted"},
                                             Pair{"certified", "Certified"}, Pair{"paid", "Paid"}};
constexpr std::array kNotice{Pair{"draft", "Draft"}, Pair{"sent", "Sent"}, Pair{"acknowledged", "Acknowledged"},
                             Pair{"closed", "Closed"}};
constexpr std::array kQuotePackage{Pair{"open", "Open"}, Pair{"awarded", "Awarded"}, Pair{"closed", "Closed"}};
constexpr std::array kIssue{Pair{"open", "Open"}, Pair{"assigned", "Assigned"}, Pair{"resolved", "Resolved"},
                            Pair{"closed", "Closed"}};

// Levels rather than statuses, looked up in the same way.
constexpr std::array kAuditSeverity{Pair{"high", "High"}, Pair{"medium", "Medium"}, Pair{"low", "Low"},
                                    Pair{"info", "Info"}};

// The size is deduced from each array, which lets tables of different lengths share one search.
template <std::size_t N>
std::string find(const std::array<Pair, N>& table, std::string_view key) {
  // The match is exact, case and spaces included: "Paid" or " paid" does not match "paid".
  for (const auto& [stored, label] : table)
    if (stored == key) return std::string(label);
  // Copied into a string of its own, so the result does not depend on how long the caller's key
  // lives.
  return std::string(key);
}

}  // namespace

std::string status_label(StatusKind kind, std::string_view key) {
  switch (kind) {
    case StatusKind::Period: return find(kPeriod, key);
    case StatusKind::Ir: return find(kIr, key);
    case StatusKind::Sheet: return find(kSheet, key);
    case StatusKind::Expense: return find(kExpense, key);
    case StatusKind::Variation: return find(kVariation, key);
    case StatusKind::Subcontract: return find(kSubcontract, key);
    case StatusKind::SubcontractCertificate: return find(kSubcontractCertificate, key);
    case StatusKind::Notice: return find(kNotice, key);
    case StatusKind::QuotePackage: return find(kQuotePackage, key);
    case StatusKind::Issue: return find(kIssue, key);
    case StatusKind::AuditSeverity: return find(kAuditSeverity, key);
  }
  // Every enumerator returns above, so this is reached only by a value cast from outside the enum.
  return std::string(key);
}

}  // namespace kv
