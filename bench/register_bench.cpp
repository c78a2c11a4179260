// A commitments register of 10,000 rows: list_register and export_register
// through the dispatcher as the shell calls them, beside a raw sqlite3 read of
// the same rows and a raw libxlsxwriter write of the same cells. Prints median
// milliseconds.
#include <xlsxwriter.h>

#include "bench_support.hpp"

namespace {

const int kRows = kv::bench::sized(10'000, 200);
const int kRuns = kv::bench::runs(7);
constexpr std::int32_t kProject = 1;  // the project bench_support writes

// The workspace at path with the commitments register of project 1; the admin signed in.
void build(kv::bench::Session& s, const fs::path& path) {
  auto fill = [&](kv::Connection& db, const std::string& now) {
    for (int i = 0; i < kRows; ++i) {
      // Amounts are stored as text with two decimals: i = 250 gets 2750.50 committed, 1250.00
      // invoiced and 900.00 paid. Paid stays below invoiced and invoiced below committed in every
      // row. Days stop at 28, so each date exists in its month.
      Json data = {{"party", fmt::format("Supplier {}", i % 300)},
                   {"description", fmt::format("Purchase order for package {} of the works, batch {}", i % 40, i)},
                   {"cost_code", fmt::format("CC-{:04}", i % 500)},
                   {"order_date", fmt::format("2026-{:02}-{:02}", 1 + i % 12, 1 + i % 28)},
                   {"committed", fmt::format("{}.{:02}", 1000 + i * 7, i % 100)},
                   {"invoiced", fmt::format("{}.00", 500 + i * 3)},
                   {"paid", fmt::format("{}.00", 400 + i * 2)}};
      (void)db.prepare("INSERT INTO register_rows (uuid, project_id, register, ref, data, status, date, sort, created_at, "
                       "updated_at) VALUES (?1, ?2, 'commitments', ?3, ?4, 'Open', ?5, ?6, ?7, ?7)")
          ->bind_all(kv::new_ulid(), kProject, fmt::format("PO-{:03}", i + 1), data.dump(),
                     data["order_date"].get<std::string>(), i + 1, now)
          .run();
    }
  };
  // A failed build ends the process, so nothing is timed on an unseeded workspace.
  if (!kv::bench::build_workspace(s, path, kv::bench::Project::Bare, fill)) std::exit(1);
}

// Holds its own copies of the texts, so the rows outlive the statement and connection they came
// from.
struct RawRow {
  std::string ref, status, data;
};

// Opens and closes its own connection on each call, so main times that along with the read. The
// rows it returns are what raw_write writes.
std::vector<RawRow> raw_read(const fs::path& path, std::int32_t project) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT id, ref, status, data FROM register_rows WHERE project_id = ?1 AND register = 'commitments' "
                     "AND deleted_at IS NULL ORDER BY sort, ref, id",
                     -1, &stmt, nullptr);
  sqlite3_bind_int(stmt, 1, project);
  std::vector<RawRow> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // The pointers from sqlite3_column_text last only until the next step, so the strings copy
    // them at once. They can't be built from null, so ref, status and data must all hold a value,
    // as the seeded rows do.
    rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)),
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))});
  }
  // The statement goes first: sqlite3_close refuses a connection that still has one open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// The same cells written straight through libxlsxwriter: texts, numbers and
// the uninvoiced formula with its cached value.
void raw_write(const std::vector<RawRow>& rows, const fs::path& path) {
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  // Rows count from 0 here, so the data starts on the third row of the sheet and the two above
  // stay empty.
  lxw_row_t r = 2;
  for (const RawRow& row : rows) {
    // Parsing the JSON is part of the write and so of its time, as the cells can't be had without
    // it.
    Json d = Json::parse(row.data);
    worksheet_write_string(ws, r, 0, row.ref.c_str(), nullptr);
    worksheet_write_string(ws, r, 1, d["party"].get<std::string>().c_str(), nullptr);
    worksheet_write_string(ws, r, 2, d["description"].get<std::string>().c_str(), nullptr);
    worksheet_write_string(ws, r, 3, d["cost_code"].get<std::string>().c_str(), nullptr);
    worksheet_write_string(ws, r, 4, d["order_date"].get<std::string>().c_str(), nullptr);
    double committed = std::stod(d["committed"].get<std::string>());
    double invoiced = std::stod(d["invoiced"].get<std::string>());
    worksheet_write_number(ws, r, 5, committed, nullptr);
    worksheet_write_number(ws, r, 6, invoiced, nullptr);
    worksheet_write_number(ws, r, 7, std::stod(d["paid"].get<std::string>()), nullptr);
    // libxlsxwriter counts rows from 0 but the formula counts from 1, hence r + 1: the first data
    // row, r = 2, gets F3-G3, committed less invoiced. Its stored result is 1000 - 500 = 500.
    worksheet_write_formula_num(ws, r, 8, fmt::format("F{0}-G{0}", r + 1).c_str(), nullptr, committed - invoiced);
    worksheet_write_string(ws, r, 9, row.status.c_str(), nullptr);
    ++r;
  }
  // The file is finished only by this call, which also frees the workbook, so it belongs inside
  // the timed part.
  workbook_close(wb);
}

}  // namespace

int main() {
  const auto [dir, path] = kv::bench::bench_files("korvata-register-bench");
  kv::bench::Session s;
  build(s, path);
  const std::int32_t project = kProject;
  std::vector<double> list, exp, read, write;
  std::size_t reply_bytes = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    kv::Reply r = s.dispatcher->call("list_register", {{"projectId", project}, {"register", "commitments"}});
    list.push_back(ms_since(start));
    // Serialised after the clock is read, only to report the size of the reply.
    reply_bytes = r.value.dump().size();
    if (r.status != kv::Reply::Status::Ok) return 1;

    start = Clock::now();
    r = s.dispatcher->call("export_register",
                           {{"projectId", project}, {"register", "commitments"}, {"path", (dir / "r.xlsx").string()}});
    exp.push_back(ms_since(start));
    if (r.status != kv::Reply::Status::Ok) return 1;

    start = Clock::now();
    // raw_write below takes these rows, so the read has to come first; each gets its own time.
    auto rows = raw_read(path, project);
    read.push_back(ms_since(start));

    start = Clock::now();
    raw_write(rows, dir / "raw.xlsx");
    write.push_back(ms_since(start));
  }
  std::printf("commitments register, %d rows (median of %d runs, ms)\n", kRows, kRuns);
  std::printf("  list_register (reply %.1f MB JSON)   %8.1f\n", reply_bytes / 1e6, median(list));
  std::printf("  raw sqlite3 read of the rows        %8.1f\n", median(read));
  std::printf("  export_register                     %8.1f\n", median(exp));
  std::printf("  raw libxlsxwriter write             %8.1f\n", median(write));
  kv::bench::close_and_remove(s, dir);
  return 0;
}
