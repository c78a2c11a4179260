#include "repo/boq/paste.hpp"

#include <algorithm>
#include <cctype>
#include <deque>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/decimal.hpp"
#include "base/figure_range.hpp"
#include "base/populate_pages.hpp"
#include "base/parts.hpp"
#include "base/ulid.hpp"
#include "base/utf8_text.hpp"
#include "domain/boq/cells.hpp"
#include "domain/text_fields.hpp"
#include "repo/batched_insert.hpp"
#include "repo/boq/bills.hpp"
#include "repo/boq/fts.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/sql.hpp"

namespace kv::boq {

namespace {

constexpr std::string_view kSelectBillNumbers =
    "SELECT no, id FROM bills WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY sort, id";
constexpr std::string_view kInsertPastedBill =
    "INSERT INTO bills (uuid, project_id, no, name, sort, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)";
constexpr std::string_view kPastedItemsInto =
    "boq_items (id, uuid, project_id, bill_id, parent_id, ref, description, unit, qty_s, rate_s, remarks, sort, "
    "is_summary, created_at, updated_at)";
constexpr std::size_t kPastedItemColumns = 15;
// The id SQLite would give the next item row: one past the highest.
constexpr std::string_view kNextItemId = "SELECT coalesce(max(id), 0) + 1 FROM boq_items";
constexpr std::string_view kInsertExport = "INSERT INTO exports (user_id, type, file, created_at) VALUES (?1, ?2, ?3, ?4)";

// A row's quantity or rate as a form number; the row's label is made only
// for the message of a failure.
Result<Decimal> row_number(std::string_view text, std::size_t n, std::string_view what) {
  auto value = parse_number_field(text, what);
  if (value) return value;
  return parse_number_field(text, fmt::format("Row {}: {}", n, what));
}

// A row's figure of the kind stored, within its range; a refusal names the row.
Result<std::int64_t> row_figure(const Decimal& value, std::size_t n, std::string_view what, FigureKind kind) {
  const std::int64_t stored = KV_TRY(store_s(value));
  if (!check_figure(value, kind, what)) {
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(what.front())));
    KV_CHECK(check_figure(value, kind, fmt::format("Row {}: {}{}", n, first, what.substr(1))));
  }
  return stored;
}

// The length check of a row's column; the row's label is made only for the
// message of a failure.
Result<void> row_chars(std::string_view key, std::string_view text, std::size_t n) {
  auto checked = check_column_chars(key, text);
  if (checked) return checked;
  return check_column_chars(key, text, fmt::format("Row {}: ", n));
}

// A row's own texts and figures as stored, checked apart from the database
// and from the rows around it.
struct CheckedRow {
  std::int64_t qty_s = 0;
  std::int64_t rate_s = 0;
  std::string_view reference, description, unit, remarks;
};

// The checked rows of rows[from, to): each row's own checks in their order,
// up to its part's first failure (`failure`, at row `failed`). A text as
// stored is the row's own, or cleaned of control characters into `cleaned`,
// where it stays put until the statements holding it are written.
struct CheckedPart {
  std::size_t from = 0, to = 0;
  std::size_t failed = 0;  // to when none failed
  std::optional<CommandError> failure;
  std::deque<std::string> cleaned;
};

void check_part(const std::vector<ImportRow>& rows, std::vector<CheckedRow>& out, CheckedPart& part) {
  auto stored_text = [&cleaned = part.cleaned](std::string_view text) {
    std::string buffer;
    const std::string_view kept = stored_item_text(text, buffer);
    if (kept.data() == text.data()) return kept;
    return std::string_view(cleaned.emplace_back(std::move(buffer)));
  };
  auto check = [&](std::size_t i) -> Result<void> {
    const ImportRow& row = rows[i];
    const std::size_t n = i + 1;
    KV_CHECK(row_chars("ref", trim_unicode(row.reference), n));
    KV_CHECK(row_chars("description", trim_unicode(row.description), n));
    KV_CHECK(row_chars("unit", row.unit, n));
    KV_CHECK(row_chars("remarks", row.remarks, n));
    Decimal qty = KV_TRY(row_number(row.qty, n, "quantity"));
    Decimal rate = KV_TRY(row_number(row.rate, n, "rate"));
    CheckedRow& checked = out[i];
    checked.qty_s = KV_TRY(row_figure(qty, n, "quantity", FigureKind::Quantity));
    checked.rate_s = KV_TRY(row_figure(rate, n, "rate", FigureKind::Rate));
    checked.reference = trim_unicode(stored_text(row.reference));
    checked.description = trim_unicode(stored_text(row.description));
    checked.unit = stored_text(row.unit);
    checked.remarks = stored_text(row.remarks);
    return ok();
  };
  part.failed = part.to;
  for (std::size_t i = part.from; i < part.to; ++i) {
    if (auto checked = check(i); !checked) {
      part.failed = i;
      part.failure = std::move(checked).error();
      return;
    }
  }
}

// Rows checked a part a thread beside one another, from this many on.
constexpr std::size_t kRowsPerCheckedPart = 4096;
// The first part of many rows is short, so that their statements begin
// while the other parts are still being checked.
constexpr std::size_t kFirstCheckedRows = 512;

// Every row's own checks, made ahead of the rows' statements: few rows on
// the caller's thread at once, many in parts beside one another and beside
// the statements, each part waited for when its first row is reached.
class RowChecks {
 public:
  explicit RowChecks(const std::vector<ImportRow>& rows) : rows_(rows), out_(rows.size()) {
    const bool many = rows.size() >= kRowsPerCheckedPart;
    const std::vector<PartRange> ranges =
        many ? part_ranges_after_head(rows.size(), kFirstCheckedRows, kRowsPerCheckedPart)
             : std::vector<PartRange>{{0, rows.size()}};
    parts_.resize(ranges.size());
    for (std::size_t k = 0; k < ranges.size(); ++k) {
      parts_[k].from = ranges[k].from;
      parts_[k].to = ranges[k].to;
    }
    if (!many) {
      check_part(rows_, out_, parts_[0]);
      ended_ = 1;
      return;
    }
    ahead_.emplace(PartPath::PasteChecks, ranges, [this](std::size_t k, std::size_t, std::size_t) { check_part(rows_, out_, parts_[k]); });
  }

  // Row i's checked values, or the failure of its own checks; rows are asked
  // for in order.
  Result<const CheckedRow*> row(std::size_t i) {
    while (i >= parts_[part_].to) ++part_;
    if (part_ >= ended_) {
      ahead_->wait(part_);
      ended_ = part_ + 1;
    }
    const CheckedPart& part = parts_[part_];
    if (i == part.failed) return fail(*part.failure);
    return &out_[i];
  }

 private:
  const std::vector<ImportRow>& rows_;
  std::vector<CheckedRow> out_;
  std::vector<CheckedPart> parts_;
  std::size_t part_ = 0;
  std::size_t ended_ = 0;  // the parts before it are checked
  std::optional<PartsAhead> ahead_;  // last: the parts end before what they write goes
};

}  // namespace

Result<void> append_rows(Connection& conn, EditBatch& batch, std::int32_t project_id,
                         std::optional<std::int32_t> default_bill, const std::vector<ImportRow>& rows,
                         std::vector<ItemRow>* written, const std::function<Result<void>()>& written_whole) {
  // Bill number in upper case → bill; the first bill by sort keeps a number two bills share.
  std::unordered_map<std::string, std::int32_t> bills;
  {
    Statement stmt = KV_TRY(prepare(conn, kSelectBillNumbers));
    stmt.bind(1, project_id);
    while (KV_TRY(step(stmt))) bills.emplace(to_upper_unicode(trim_unicode(stmt.column_text(0))), stmt.column_int32(1));
  }
  std::unordered_map<std::int32_t, std::int32_t> summary_of_bill;  // bill → its current summary row's item
  std::unordered_map<std::int32_t, std::int32_t> next_sort;        // bill → sort of its next row
  const std::string now = now_rfc3339();
  std::optional<HeldIndex> index;
  if (rows.size() >= kBulkIndexRows) index.emplace(KV_TRY(HeldIndex::hold(conn)));
  std::vector<std::int32_t> inserted;
  inserted.reserve(rows.size());
  batch.rows.reserve(batch.rows.size() + rows.size());
  batch.items.reserve(batch.items.size() + rows.size());
  // The written items and the history's rows are stored in fresh memory:
  // its pages are made ready beside the checks and the rows' statements,
  // when a pool thread is free for it.
  Ahead<void> pages_ahead;
  {
    auto* rows_at = batch.rows.data() + batch.rows.size();
    const std::size_t rows_bytes = (batch.rows.capacity() - batch.rows.size()) * sizeof(EditSnapshot);
    ItemRow* items_at = nullptr;
    std::size_t items_bytes = 0;
    if (written) {
      written->reserve(written->size() + rows.size());
      items_at = written->data() + written->size();
      items_bytes = (written->capacity() - written->size()) * sizeof(ItemRow);
    }
    if (rows.size() >= kRowsPerCheckedPart) {
      pages_ahead = start_ahead([=] {
        populate_pages(items_at, items_bytes);
        populate_pages(rows_at, rows_bytes);
      });
    }
  }
  // The rows go in a few dozen a statement, so each takes the id SQLite
  // would have given it, known before it is written.
  std::int64_t next_id = 0;
  {
    Statement stmt = KV_TRY(prepare(conn, kNextItemId));
    KV_CHECK(single_row(stmt));
    next_id = stmt.column_int64(0);
  }
  BatchedInsert insert(conn, std::string(kPastedItemsInto), kPastedItemColumns, rows.size());
  // The only figures the rows bind are their quantities and rates, each held
  // to its range by the rows' own checks before it is bound.
  InsertsCheckedAhead figures_checked(conn, "boq_items");
  // Each row's own checks are made ahead, beside one another; a row's
  // failure is answered where the rows are gone through in order, after the
  // checks of its bill, as if each row were checked in turn.
  RowChecks checks(rows);
  UlidMaker keys;

  // The bills the rows make, logged once the rows are (the history's memory
  // is being made ready meanwhile).
  std::vector<std::int32_t> created_bills;
  // The bill of the row before: rows of one bill mostly follow one another.
  std::string last_number;
  std::int32_t last_bill = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ImportRow& row = rows[i];
    const std::size_t n = i + 1;
    std::int32_t bill_id = 0;
    std::string_view number = row.bill_no ? trim_unicode(*row.bill_no) : std::string_view();
    if (!number.empty() && last_bill != 0 && number == last_number) {
      bill_id = last_bill;
    } else if (!number.empty()) {
      if (!check_cell_chars(number, "Bill number")) {
        KV_CHECK(check_cell_chars(number, fmt::format("Row {}: Bill number", n)));
      }
      std::string key = to_upper_unicode(number);
      auto found = bills.find(key);
      if (found != bills.end()) {
        bill_id = found->second;
      } else {
        std::int32_t sort = KV_TRY(next_bill_sort(conn, project_id));
        Statement stmt = KV_TRY(prepare(conn, kInsertPastedBill));
        stmt.bind_all(new_ulid(), project_id, number, fmt::format("Bill {}", number), sort, now);
        KV_CHECK(run(stmt));
        bill_id = static_cast<std::int32_t>(conn.last_insert_rowid());
        bills.emplace(std::move(key), bill_id);
        created_bills.push_back(bill_id);
      }
      last_number = number;
      last_bill = bill_id;
    } else if (default_bill) {
      bill_id = *default_bill;
    } else {
      return fail(CommandError::invalid(fmt::format("Row {}: choose a bill.", n)));
    }
    const CheckedRow& checked = *KV_TRY(checks.row(i));
    std::optional<std::int32_t> parent;
    if (row.is_sub_item) {
      if (auto current = summary_of_bill.find(bill_id); current != summary_of_bill.end()) parent = current->second;
    }
    // The bill's highest sort is read once; each row then follows the one before.
    auto sort = next_sort.find(bill_id);
    if (sort == next_sort.end()) sort = next_sort.emplace(bill_id, KV_TRY(next_item_sort(conn, bill_id))).first;
    const std::int64_t qty_s = checked.qty_s, rate_s = checked.rate_s;
    const std::string_view reference = checked.reference, description = checked.description;
    const std::string_view unit = checked.unit, remarks = checked.remarks;
    const auto item_id = static_cast<std::int32_t>(next_id++);
    // The row's texts stay put until its statement is written: they are not copied.
    KV_CHECK(insert.add(item_id, keys.next(), project_id, bill_id, parent, KeptText{reference},
                        KeptText{description}, KeptText{unit}, qty_s, rate_s, KeptText{remarks}, sort->second,
                        row.is_summary ? 1 : 0, KeptText{now}, KeptText{now}));
    log_inserted_item(batch, item_id);
    if (written) {
      // The columns the insert leaves to their defaults are blank or null.
      ItemRow& item = written->emplace_back();
      item.id = item_id;
      item.bill_id = bill_id;
      item.parent_id = parent;
      item.reference = reference;
      item.description = description;
      item.unit = unit;
      item.qty_s = qty_s;
      item.rate_s = rate_s;
      item.remarks = remarks;
      item.sort = sort->second;
      item.is_summary = row.is_summary;
    }
    sort->second += 10;
    inserted.push_back(item_id);
    if (row.is_summary) {
      summary_of_bill[bill_id] = item_id;
    } else if (!row.is_sub_item) {
      summary_of_bill.erase(bill_id);
    }
  }
  if (!created_bills.empty()) {
    if (pages_ahead.valid()) pages_ahead.join();
    for (std::int32_t bill : created_bills) log_inserted_bill(batch, bill);
  }
  if (written && written_whole) KV_CHECK(written_whole());
  if (index) {
    KV_CHECK(index->add_entries(inserted));
    KV_CHECK(index->release());
  }
  return ok();
}

Result<std::vector<std::string>> live_bill_numbers(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectBillNumbers));
  stmt.bind(1, project_id);
  std::vector<std::string> numbers;
  while (KV_TRY(step(stmt))) numbers.push_back(stmt.column_text(0));
  return numbers;
}

Result<void> record_export(Connection& conn, std::int32_t user_id, std::string_view type, std::string_view file) {
  Statement stmt = KV_TRY(prepare(conn, kInsertExport));
  stmt.bind_all(user_id, type, file, now_rfc3339());
  return run(stmt);
}

}  // namespace kv::boq
