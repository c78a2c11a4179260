#pragma once
// The subcontractor pool: one workspace-wide list of subcontractors that the
// subcontracts of every project choose from. Entries are soft-deleted so the
// subcontracts that name one keep their reference.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

struct Subcontractor {
  std::optional<std::int32_t> id;
  std::string name;
  std::string trade;
  std::string contact;
  std::string phone;
  std::string email;
  std::string cr_no;
  std::string vat_no;
  std::int32_t rating = 0;
  std::string notes;
};

template <>
struct Describe<Subcontractor> {
  using T = Subcontractor;
  static constexpr std::string_view path = "repo::subcontract::Subcontractor";
  static constexpr auto fields = std::tuple{Field{"id", &T::id, {.optional = true}},
                                            Field{"name", &T::name},
                                            Field{"trade", &T::trade},
                                            Field{"contact", &T::contact, {.label = "Contact person"}},
                                            Field{"phone", &T::phone},
                                            Field{"email", &T::email},
                                            Field{"crNo", &T::cr_no, {.label = "CR no."}},
                                            Field{"vatNo", &T::vat_no, {.label = "VAT no."}},
                                            Field{"rating", &T::rating},
                                            Field{"notes", &T::notes}};
};

inline constexpr std::string_view kSubcontractorNotFound = "Subcontractor not found.";

// The live pool in name order (A to Z without regard to case).
Result<std::vector<Subcontractor>> load_subcontractors(Connection& conn);

// Checks the name and rating, then inserts (no id) or updates the live entry
// (notFound "Subcontractor not found." otherwise); the entry's id.
Result<std::int32_t> upsert_subcontractor(Connection& conn, const Subcontractor& entry);

// Whether `id` is a live pool entry.
Result<bool> subcontractor_is_live(Connection& conn, std::int32_t id);

// Whether any live subcontract of any project names the entry.
Result<bool> subcontractor_has_subcontracts(Connection& conn, std::int32_t id);

Result<void> soft_delete_subcontractor(Connection& conn, std::int32_t id);

}  // namespace kv
