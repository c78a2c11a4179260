// The export self-check: a background job that writes a small sample workbook
// with the shared writer and checks it as a spreadsheet program would.
#include <filesystem>

#include <fmt/format.h>

#include "commands/boq/workbook_family.hpp"
#include "export/workbook_writer.hpp"
#include "import/workbook_check.hpp"
#include "jobs/job_runner.hpp"
#include "base/ulid.hpp"

namespace kv {

namespace {

// Figures are held as text and parsed into Decimal, so 2.675 stays exactly 2.675; a double could
// only come close to it.
struct SampleRow {
  const char* ref;
  const char* description;
  const char* qty;
  const char* rate;
  const char* done;
};

// Three-decimal quantities and rate, a product on a rounding midpoint
// (2.675 × 1) and right-to-left text.
constexpr SampleRow kSample[] = {
    {"A-001", "Excavation", "1000", "50", "400"},
    {"A-002", "Concrete", "400", "900", "100"},
    {"A-003", "Rebar 12.5 mm", "18.375", "3125.125", "0"},
    {"A-004", "أعمال الحفر", "2.675", "1", "0"},
};

// Removes the folder when the job ends, whatever the outcome.
struct TempFolder {
  // Empty until the folder has been created by this job; the destructor then has nothing to
  // remove.
  std::filesystem::path path;
  ~TempFolder() {
    // The error-code form reports a failure in `ec` instead of throwing, which matters in a
    // destructor. The failure itself is dropped, so a folder that cannot be removed stays behind
    // without changing the job's result.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// For writer calls that return no value: leaves the enclosing function with the error if there is
// one. The do/while makes it a single statement, so it can be used with a semicolon after an `if`.
#define KV_SAMPLE(expr)                                                        \
  do {                                                                         \
    auto kv_sample_ = (expr);                                                  \
    if (!kv_sample_) return tl::unexpected(kv_sample_.error());                \
  } while (0)

xlsx::WriteResult<> write_sample(const std::filesystem::path& path) {
  auto created = xlsx::Workbook::create(path);
  if (!created) return tl::unexpected(created.error());
  xlsx::Workbook workbook = std::move(*created);
  xlsx::WorkbookStyles styles = xlsx::workbook_styles(workbook);
  // The name contains ':' and '/', which Excel does not allow in a sheet name, so this line
  // depends on how add_sheet deals with such a name. A refusal ends the sample with its error.
  auto ws = workbook.add_sheet("Self-check: BOQ / values");
  if (!ws) return tl::unexpected(ws.error());
  auto begun = xlsx::begin_sheet(*ws, styles, "Korvata — export self-check",
                                 {"Ref", "Description", "Qty", "Rate", "Amount", "Done qty", "% done"});
  if (!begun) return tl::unexpected(begun.error());
  xlsx::SheetWriter sheet = std::move(*begun);
  Decimal total;
  // Rows and columns are counted from 0; the sample rows start at 2, and column 0 is "Ref".
  std::uint32_t row = 2;
  for (const SampleRow& s : kSample) {
    Decimal qty = xlsx::decimal_or_zero(s.qty);
    Decimal rate = xlsx::decimal_or_zero(s.rate);
    Decimal done = xlsx::decimal_or_zero(s.done);
    // Rounded here because the cell's formula rounds as well: the stored value and a recalculated
    // one have to agree. For A-003, 18.375 × 3125.125 = 57424.171875, which becomes 57424.17.
    Decimal amount = (qty * rate).round_dp(2);
    // Adds the rounded amounts, as the SUM formula in the total row does. Adding unrounded
    // products could differ by a cent.
    total += amount;
    // A quantity that rounds to 0.00 gives a share of 0 and avoids dividing by zero; the formula
    // in column 6 makes the same test. For A-001 the share is 400 / 1000 = 0.4.
    Decimal share = qty.round_dp(2).is_zero() ? Decimal(0) : done / qty;
    // The cells the formulas refer to: quantity, rate and done quantity of this row. They must
    // follow the column order given to begin_sheet.
    std::string c = xlsx::cell_ref(row, 2), d = xlsx::cell_ref(row, 3), f = xlsx::cell_ref(row, 5);
    KV_SAMPLE(xlsx::write_text_cell(sheet, row, 0, s.ref));
    KV_SAMPLE(xlsx::write_text_cell(sheet, row, 1, s.description));
    KV_SAMPLE(xlsx::write_number_cell(sheet, row, 2, qty, styles.quantity));
    KV_SAMPLE(xlsx::write_number_cell(sheet, row, 3, rate, styles.money));
    KV_SAMPLE(xlsx::write_formula_cell(sheet, row, 4, fmt::format("ROUND({}*{},2)", c, d), amount, styles.money));
    KV_SAMPLE(xlsx::write_number_cell(sheet, row, 5, done, styles.quantity));
    KV_SAMPLE(xlsx::write_formula_cell(sheet, row, 6, fmt::format("IF(ROUND({0},2)=0,0,{1}/{0})", c, f), share,
                                       styles.percent));
    ++row;
  }
  KV_SAMPLE(xlsx::write_text_cell(sheet, row, 1, "Total"));
  // `row` is now one past the last sample row. With four samples in rows 2 to 5, the sum covers
  // those rows of the amount column and the total sits in row 6.
  KV_SAMPLE(xlsx::write_formula_cell(sheet, row, 4, fmt::format("SUM({}:{})", xlsx::cell_ref(2, 4), xlsx::cell_ref(row - 1, 4)),
                                     total.round_dp(2), styles.money_total));
  // The sheet writer is given up here, before the workbook is saved; no cell can be written
  // through it afterwards.
  xlsx::finish_sheet(std::move(sheet));
  return workbook.save();
}

Result<Json> start_export_self_check(Call& call) {
  std::string id = KV_TRY(start_job(
      call.state, "export-self-check",
      [](Connection*, const JobReporter& job) { return run_export_self_check(job); }, false));
  return Json(id);
}

}  // namespace

Result<void> run_export_self_check(const JobReporter& job) {
  // Declared first so that its destructor runs on every return below, after the workbook has been
  // written and checked.
  TempFolder folder;
  {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::temp_directory_path(ec) / ("korvata-self-check-" + new_ulid());
    // create_directory returns false without an error code when the folder already exists, hence
    // the separate message. The path is handed to `folder` only after success, so a folder this
    // job did not create is not removed.
    if (ec || !std::filesystem::create_directory(path, ec) || ec) {
      return fail(CommandError::database(ec ? ec.message() : "the temporary folder already exists"));
    }
    folder.path = path;
  }
  std::filesystem::path file = folder.path / "self-check.xlsx";
  // A true result means the job is to stop. It then ends without an error, and the folder is still
  // removed.
  if (report_progress(job, 20, "Writing workbook")) return ok();
  if (auto written = write_sample(file); !written) return fail(CommandError::database(written.error().text));
  if (report_progress(job, 60, "Checking workbook")) return ok();
  // An empty list means the workbook passed. Otherwise the problems are joined with "; " into one
  // error message, so the job reports all of them at once.
  std::vector<std::string> problems = import::check_workbook_file(file);
  if (!problems.empty()) {
    std::string text;
    for (const auto& p : problems) text += (text.empty() ? "" : "; ") + p;
    return fail(CommandError::database(text));
  }
  // The result is ignored because no work is left that could be stopped.
  report_progress(job, 90, "Workbook is valid");
  return ok();
}

void add_self_check_command(CommandList& table) {
  table.push_back(CommandSpec{
      .name = "start_export_self_check",
      .params = {},
      .result = "string",
      .body = start_export_self_check,
      .doc = " Write the self-check workbook to a temporary folder and validate it, as a background\n"
             " job with progress. Returns the job id; progress arrives as `job://progress` events.",
  });
}

}  // namespace kv
