// The project backup job through the dispatcher (archive layout, names made
// safe, the project file read back, cancelling, the exports log), the names
// it forms, and the take-over template.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "domain/files/archive_names.hpp"
#include "export/zip_writer.hpp"
#include "import/workbook.hpp"
#include "import/zip_reader.hpp"
#include "jobs/job_runner.hpp"
#include "support/hang_guard.hpp"
#include "support/subcontract_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// A character outside the kept set becomes an underscore one for one, so names keep their shape.
// Spaces at the ends are dropped, letters of other scripts stay, and the result is cut at 80
// characters. An empty text stays empty; a fallback name is the business of safe_component.
TEST(ArchiveNames, FileNamesKeepLettersDigitsAndAFewMarks) {
  const std::string eighty_one(81, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"A/B:C", "A_B_C"},
      {"SC/01 A&B Ltd.", "SC_01 A_B Ltd."},
      {"  Cash flow (gross / net)  ", "Cash flow (gross _ net)"},
      {"جدول الكميات 2", "جدول الكميات 2"},
      {"Tab\there", "Tab_here"},
      {eighty_one, std::string(80, 'x')},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(backup::sanitize_file_name(in), want) << in;
}

// A component of dots alone would point at the folder or its parent once the archive is unpacked,
// so ".." gives way to the fallback name. "///" needs no fallback, because its slashes have
// already become underscores.
TEST(ArchiveNames, NothingNamesTheFolderItselfOrItsParent) {
  for (std::string_view text : {"..", ".", " . . ", "", "///"}) {
    EXPECT_NE(backup::safe_component(text, "Project"), "..") << text;
  }
  EXPECT_EQ(backup::safe_component("..", "Project"), "Project");
  EXPECT_EQ(backup::safe_component("///"), "___");
  // The certificate number is padded to two digits so that names sort in order up to 99; a longer
  // number such as 123 is written in full.
  EXPECT_EQ(backup::ipc_file_name(7, "2024-05-31"), "04_Payment_certificates/IPC 07 2024-05-31.xlsx");
  EXPECT_EQ(backup::ipc_file_name(123, "2024-05-31"), "04_Payment_certificates/IPC 123 2024-05-31.xlsx");
  EXPECT_EQ(backup::subcontract_folder("SC/01", "A&B Ltd."), "06_Subcontracts/SC_01 A_B Ltd.");
}

// Paths are taken in input order: the first use keeps its name and later ones get a number before
// the extension. A generated name counts as used too. The second "a.xlsx" takes "a (2).xlsx", so
// the input that really has that name has to become "a (2) (2).xlsx".
TEST(ArchiveNames, RepeatedPathsAreNumbered) {
  // "SC/01 A&B" and "SC:01 A&B" both sanitise to one folder.
  EXPECT_EQ(backup::unique_paths({"06/SC_01 A_B/Statement.xlsx", "a.xlsx", "06/SC_01 A_B/Statement.xlsx",
                                  "06/SC_01 A_B/Statement.xlsx", "a.xlsx", "a (2).xlsx"}),
            (std::vector<std::string>{"06/SC_01 A_B/Statement.xlsx", "a.xlsx", "06/SC_01 A_B/Statement (2).xlsx",
                                      "06/SC_01 A_B/Statement (3).xlsx", "a (2).xlsx", "a (2) (2).xlsx"}));
}

// Each job's events as "status progress message error".
class BackupJobEvents {
 public:
  // Runs on the emitting thread before the event is recorded and before the mutex is taken, so a
  // hook may cause further events without locking itself out. It is read without the lock and must
  // therefore be set before the job starts.
  std::function<void(const Json&)> hook;
  // A null message or error is written as "-", which keeps four fields in the line: a finished job
  // ends with "done 100 - -".
  void add(const Json& e) {
    if (hook) hook(e);
    auto text = [](const Json& v) { return v.is_null() ? std::string("-") : v.get<std::string>(); };
    std::lock_guard lock(mutex_);
    jobs_[e["jobId"].get<std::string>()].push_back(fmt::format(
        "{} {} {} {}", e["status"].get<std::string>(), e["progress"].get<int>(), text(e["message"]), text(e["error"])));
    changed_.notify_all();
  }
  // Waits until the job's latest line has a status other than "running", then returns a copy of
  // its lines taken under the lock. The condition is tested before sleeping, so a job that ended
  // before this call is not missed. The time limit turns a stuck job into a failed check instead
  // of an endless wait.
  std::vector<std::string> wait_final(const std::string& id) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, test::kHangGuard, [&] {
      auto it = jobs_.find(id);
      return it != jobs_.end() && !it->second.back().starts_with("running");
    }));
    return jobs_[id];
  }

 private:
  // Guards jobs_, which is filled by whichever thread emits an event while the test thread waits
  // on it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<std::string>> jobs_;
};

// Names come back in the archive's own order, which the checks on the first and last entry depend
// on. An archive that can't be opened fails a check and gives an empty list.
std::vector<std::string> entries(const std::filesystem::path& zip) {
  auto reader = import::ZipReader::open(zip);
  EXPECT_TRUE(reader) << (reader ? "" : reader.error());
  std::vector<std::string> names;
  if (!reader) return names;
  for (std::int64_t i = 0; i < reader->entry_count(); ++i) names.push_back(reader->entry_name(i));
  return names;
}

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class ProjectBackupTest : public SubcontractFixture {
 protected:
  void SetUp() override {
    // The callback holds its own shared reference to the recorder, so an event that arrives late
    // still finds it alive. It is installed before the base SetUp so that nothing emitted from
    // there on is missed.
    state.emit_event = [events = events](const std::string&, const Json& payload) { events->add(payload); };
    SubcontractFixture::SetUp();
    // The project's single item at the start; the later checks for one item in an imported copy
    // count on it.
    add_item(project, bill, {.ref = "1.1", .qty_s = 12500, .rate_s = 1000000, .sort = 1});
  }

  // The command answers with the job's id, not its result; how the backup went is learned from the
  // events alone.
  std::string start(const std::filesystem::path& path) {
    return ok("start_project_backup", {{"projectId", project}, {"path", path.string()}}).get<std::string>();
  }
  std::string finish(const std::filesystem::path& path) { return events->wait_final(start(path)).back(); }

  std::shared_ptr<BackupJobEvents> events = std::make_shared<BackupJobEvents>();
  test::TempDir dir;
};

// The code, the subcontractor's name and the subcontract's reference all contain characters a path
// can't hold, so the expected paths show that each of them is cleaned on its way into the archive.
TEST_F(ProjectBackupTest, TheArchiveHoldsTheFoldersWithTheProjectFileLast) {
  sql(fmt::format("UPDATE projects SET code = 'A/B:C' WHERE id = {}", project));
  sql(fmt::format("UPDATE subcontractors SET name = 'A&B Ltd.' WHERE id = {}", pool));
  sql(fmt::format("UPDATE subcontracts SET ref = 'SC/01' WHERE id = {}", sc));
  started(project, "2024-05-31");
  // Touches every period, which is fine while the project has just the one; it makes the expected
  // file name "IPC 07".
  sql("UPDATE periods SET no = 7");
  const auto zip = dir / "backup.zip";
  EXPECT_EQ(finish(zip), "done 100 - -");

  const std::vector<std::string> names = entries(zip);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_TRUE(name.starts_with("A_B_C/")) << name;
  EXPECT_EQ(names.front(), "A_B_C/01_Project/Project and contract terms.xlsx");
  EXPECT_EQ(names.back(), "A_B_C/A_B_C.kvx");
  for (std::string_view want : {"A_B_C/02_BOQ/BOQ.xlsx", "A_B_C/03_Variations/VO register.xlsx",
                                "A_B_C/04_Payment_certificates/IPC 07 2024-05-31.xlsx",
                                "A_B_C/04_Payment_certificates/IPA-IPC calendar.xlsx",
                                "A_B_C/06_Subcontracts/SC_01 A_B Ltd./Statement.xlsx",
                                "A_B_C/07_Registers/Risk _ opportunity.xlsx", "A_B_C/04_Payment_certificates/Payment log.xlsx"}) {
    EXPECT_TRUE(has(names, want)) << want;
  }
  // The query has no WHERE clause, so the exact match also shows that the backup was logged once.
  EXPECT_EQ(sql("SELECT type, file FROM exports"), "backup|" + zip.string());

  // The project file inside is a project file the import takes.
  auto reader = import::ZipReader::open(zip);
  ASSERT_TRUE(reader);
  // The result is wrapped twice, once for the read and once for the entry, so both layers are
  // tested before the bytes are taken out.
  auto kvx = reader->read_named("A_B_C/A_B_C.kvx");
  ASSERT_TRUE(kvx && *kvx);
  const auto copy = dir / "copy.kvx";
  write_text(copy, **kvx);
  // The copy gets a code of its own, by which the next query tells its items from those of the
  // source project, still in the same database.
  ok("import_kvx_new", {{"path", copy.string()}, {"epsNodeId", std::stoi(sql("SELECT MIN(id) FROM eps_nodes"))}, {"code", "P2"}, {"name", "Copy"}});
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items WHERE project_id = (SELECT id FROM projects WHERE code = 'P2')"), "1");
}

TEST_F(ProjectBackupTest, TheJobsPointsArriveOnceEach) {
  started(project, "2024-05-31");
  const std::vector<std::string> lines = events->wait_final(start(dir / "backup.zip"));
  ASSERT_EQ(lines.back(), "done 100 - -");
  // Every point once, in rising order; zipping moves on from 85 below 99.
  std::set<std::string> seen;
  int last = -1;
  // Whole lines must be unique, but a percentage may repeat as long as it does not fall, hence the
  // set for the lines and a separate comparison for the number.
  for (const std::string& line : lines) {
    EXPECT_TRUE(seen.insert(line).second) << line;
    // std::stoi stops at the first character that is not a digit, so "85 Zipping -" gives 85.
    const int percent = std::stoi(line.substr(line.find(' ') + 1));
    EXPECT_LE(last, percent) << line;
    last = percent;
    // How many steps the zipping reports is left open; whatever falls strictly between 85 and 99
    // must carry its message.
    if (percent > 85 && percent < 99) EXPECT_EQ(line, fmt::format("running {} Zipping -", percent));
  }
  for (std::string_view point : {"running 0 Started -", "running 2 Collecting the project -",
                                 "running 10 Collecting payment certificates -", "running 20 Collecting subcontracts -",
                                 "running 85 Zipping -", "running 99 Done -"}) {
    EXPECT_TRUE(seen.count(std::string(point))) << point;
  }
}

// The backup zip itself opens like a project file: its header, a new project
// from it and the merge into the project it came from; a backup whose project
// file is missing or damaged is refused whole with the reader's text.
TEST_F(ProjectBackupTest, TheBackupZipOpensThroughItsProjectFile) {
  const auto zip = dir / "backup.zip";
  EXPECT_EQ(finish(zip), "done 100 - -");
  const std::string code = sql(fmt::format("SELECT code FROM projects WHERE id = {}", project));
  Json info = ok("read_kvx_info", {{"path", zip.string()}});
  EXPECT_EQ(info["code"], code);
  EXPECT_EQ(info["items"], 1);
  EXPECT_EQ(info["matchingProject"], project);
  // The project already holds what the backup holds, so the merge has nothing to insert.
  Json merged = ok("merge_kvx", {{"path", zip.string()}, {"projectId", project}, {"version", version(project)},
                                 {"force", Json::array()}});
  EXPECT_EQ(merged["inserted"], 0);
  ok("import_kvx_new", {{"path", zip.string()}, {"epsNodeId", std::stoi(sql("SELECT MIN(id) FROM eps_nodes"))},
                        {"code", "P2"}, {"name", "Copy"}});
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items WHERE project_id = (SELECT id FROM projects WHERE code = 'P2')"), "1");

  const std::string not_kvx = "This is not a Korvata project file (.kvx).";
  auto reader = import::ZipReader::open(zip);
  ASSERT_TRUE(reader);
  // Relies on the project file being the archive's last entry, as the layout test above requires.
  const std::string inner_name = entries(zip).back();
  const std::string inner = **reader->read_named(inner_name);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
  };
  // The last two cases hold intact project files, so they can be refused only for their place:
  // there must be exactly one, and it must sit directly in the top folder. The second case has the
  // right place but only half of the bytes.
  const Case cases[] = {
      {"no project file", {{"P/02_BOQ/BOQ.xlsx", "x"}}},
      {"damaged project file", {{"P/02_BOQ/BOQ.xlsx", "x"}, {"P/P.kvx", inner.substr(0, inner.size() / 2)}}},
      {"two project files", {{"P/P.kvx", inner}, {"P/Q.kvx", inner}}},
      {"project file too deep", {{"P/02_BOQ/P.kvx", inner}}},
  };
  // Counted before the refused imports, so that a project left behind by any of them shows at the
  // end.
  const std::string projects = sql("SELECT COUNT(*) FROM projects");
  for (const auto& c : cases) {
    const auto path = dir / (std::string(c.name) + ".zip");
    auto out = ZipWriter::create(path);
    ASSERT_TRUE(out);
    for (const auto& [name, bytes] : c.files) ASSERT_TRUE(out->add(name, bytes));
    // The archive has to be finished before it is read back; only then is the zip's closing
    // directory written.
    ASSERT_TRUE(out->finish());
    EXPECT_EQ(error("read_kvx_info", {{"path", path.string()}}), error_of("invalid", not_kvx)) << c.name;
    EXPECT_EQ(error("import_kvx_new", {{"path", path.string()}, {"epsNodeId", 1}, {"code", "X"}, {"name", "X"}}),
              error_of("invalid", not_kvx))
        << c.name;
  }
  EXPECT_EQ(sql("SELECT COUNT(*) FROM projects"), projects);
}

// Texts saved at the longest a save takes (32,767 characters) fit every workbook of the archive.
TEST_F(ProjectBackupTest, TextsAtTheLimitGoIntoTheArchive) {
  std::string text;
  for (int i = 0; i < 32767; ++i) text += "é";
  ok("save_variation", {{"projectId", project}, {"version", version(project)},
                        {"header", {{"ref", "VO-1"}, {"title", text}, {"reason", text}, {"date", "2025-01-10"},
                                    {"integration", "separate"}}}});
  ok("save_register_row", {{"projectId", project}, {"version", version(project)}, {"register", "risk"},
                           {"row", {{"ref", ""}, {"status", ""}, {"values", {{"description", text}, {"response", text}}}}}});
  ok("save_expense", {{"projectId", project}, {"version", version(project)},
                      {"expense", {{"itemId", nullptr}, {"costCategory", "material"}, {"description", text},
                                   {"vendor", text}, {"docRef", ""}, {"date", "2024-03-05"}, {"budget", nullptr},
                                   {"actual", "0"}, {"remaining", nullptr}, {"status", "approved"}}}});
  EXPECT_EQ(finish(dir / "backup.zip"), "done 100 - -");
}

// Each workbook of the archive as "{path} {FNV-1a of its parts}", the parts
// (sheets, shared strings, styles, relations) by name; the document
// properties, which carry the time of writing, are left out.
std::string workbook_prints(const std::filesystem::path& zip) {
  auto outer = import::ZipReader::open(zip);
  EXPECT_TRUE(outer);
  if (!outer) return "";
  std::string prints;
  for (std::int64_t i = 0; i < outer->entry_count(); ++i) {
    const std::string name = outer->entry_name(i);
    if (!name.ends_with(".xlsx")) continue;
    // A workbook is a zip itself, so it is opened from the bytes just read, without a file on
    // disk.
    auto inner = import::ZipReader::open_bytes(*outer->read(i));
    EXPECT_TRUE(inner) << name;
    if (!inner) continue;
    // The map sorts parts by name, so the hash depends on what the parts hold and not on the order
    // in which they were written.
    std::map<std::string, std::string> parts;
    for (std::int64_t k = 0; k < inner->entry_count(); ++k) {
      if (!inner->entry_name(k).starts_with("docProps/")) parts[inner->entry_name(k)] = *inner->read(k);
    }
    std::uint64_t hash = 14695981039346656037ull;
    for (const auto& [part, bytes] : parts) {
      // The zero byte marks where the name ends; without it, name "ab" with bytes "c" would hash
      // like name "a" with bytes "bc". Its length is given explicitly because a view made from the
      // bare literal would be empty.
      for (std::string_view piece : {std::string_view(part), std::string_view("\0", 1), std::string_view(bytes)}) {
        // The byte must be unsigned: as a signed char, a value from 0x80 up would be sign-extended
        // and flip the upper bits of the hash.
        for (unsigned char c : piece) hash = (hash ^ c) * 1099511628211ull;
      }
    }
    prints += fmt::format("{} {:016x}\n", name, hash);
  }
  return prints;
}

// The bytes every workbook of the archive holds, on a project with a summary
// over two items, an item without a rate, texts with line breaks and control
// characters, a web address in the remarks, a certified and a submitted
// application: written faster, never differently.
TEST_F(ProjectBackupTest, TheWorkbooksHoldTheSameBytes) {
  // Read while the table still holds just the item from SetUp; after the next additions the query
  // would return several ids.
  const std::int32_t first = std::stoi(sql("SELECT id FROM boq_items"));
  const std::int32_t summary = add_item(project, bill, {.ref = "1.2", .sort = 2, .summary = true, .description = "Frame"});
  const std::int32_t a = add_item(project, bill, {.ref = "1.2.1", .qty_s = 33333, .rate_s = 12345678,
                                                  .parent = summary, .sort = 3, .description = "Columns\nC40"});
  // The space after \x01 ends the escape; written together, "C40" would be read as more hex digits
  // of it.
  const std::int32_t b = add_item(project, bill, {.ref = "1.2.2", .qty_s = 10000, .rate_s = 2500000,
                                                  .parent = summary, .sort = 4, .description = "Beams \x01 C40"});
  const std::int32_t sum = add_item(project, bill, {.ref = "1.3", .qty_s = 10000, .rate_s = 750000000, .sort = 5,
                                                    .description = "Preliminaries"});
  const std::int32_t unrated = add_item(project, bill, {.ref = "1.4", .qty_s = 20000, .sort = 6});
  sql(fmt::format("UPDATE boq_items SET unit = 'm3', remarks = 'See https://example.org/notes' WHERE id = {}", a));
  // Derives each uuid from the row's id, so a run doesn't depend on generated values.
  sql("UPDATE boq_items SET uuid = 'item-' || id");
  const std::int32_t ipc = started(project, "2024-05-31");
  quantities(ipc, Json::array({edit(first, "sub", "qty", "0.5"), edit(a, "sub", "qty", "1.25"),
                               edit(b, "sub", "qty", "0.3333"), edit(sum, "sub", "qty", "0.4"),
                               edit(unrated, "sub", "qty", "1")}));
  PeriodTest::transition(ipc, "submit", "2024-06-02");
  // Approves less than was submitted for two of the items (1.2 of 1.25 and 0.35 of 0.4), so
  // submitted and approved figures differ in the certificate. This comes after submitting and
  // before certifying.
  quantities(ipc, Json::array({edit(a, "appr", "qty", "1.2"), edit(sum, "appr", "qty", "0.35")}));
  PeriodTest::transition(ipc, "certify", "2024-06-20");
  const std::int32_t next = started(project, "2024-06-30");
  quantities(next, Json::array({edit(a, "sub", "qty", "2.5")}));
  PeriodTest::transition(next, "submit", "2024-07-02");

  const auto zip = dir / "backup.zip";
  EXPECT_EQ(finish(zip), "done 100 - -");
  // One string is compared, so the set of workbooks and their order are fixed along with their
  // contents. When a print differs, its line names the workbook that changed. A deliberate change
  // to a workbook's content or styling needs its print here renewed.
  EXPECT_EQ(workbook_prints(zip),
      "P1/01_Project/Project and contract terms.xlsx 7daca25726037d6b\n"
      "P1/02_BOQ/BOQ.xlsx f104ba426f1d346f\n"
      "P1/02_BOQ/BOQ summary by bill.xlsx 14e5dcfbb4d168ab\n"
      "P1/03_Variations/VO register.xlsx 6174a8b7a33d21d9\n"
      "P1/03_Variations/Provisional and prime cost sums statement.xlsx 970e5c1aa3cd58a0\n"
      "P1/04_Payment_certificates/IPC 01 2024-05-31.xlsx 7684aaa102430419\n"
      "P1/04_Payment_certificates/IPC 02 2024-06-30.xlsx c2384342d77db08c\n"
      "P1/04_Payment_certificates/IPA-IPC calendar.xlsx b9de4d224f8c7578\n"
      "P1/04_Payment_certificates/Payment log.xlsx f3a29a8092e16ebb\n"
      "P1/05_Cost/Expenses (actual cost).xlsx 5259d46c8b3b2d78\n"
      "P1/05_Cost/Cost value reconciliation.xlsx a8f6a6b249a3f0a6\n"
      "P1/05_Cost/Cost report by bill.xlsx 8b6ff2d710dbf5aa\n"
      "P1/05_Cost/Cost report by cost category.xlsx 91aa98e031f7ce6d\n"
      "P1/06_Subcontracts/SC-001 Steel Co/Statement.xlsx 83e78847788d78fa\n"
      "P1/06_Subcontracts/Subcontract summary.xlsx 2e7f59635be6d86e\n"
      "P1/07_Registers/Risk _ opportunity.xlsx 11de9263a4148013\n"
      "P1/07_Registers/Claims _ EOT.xlsx 41e6bf33f34e6cc3\n"
      "P1/07_Registers/Bonds_ guarantees _ insurances.xlsx 123529d03ae6ccca\n"
      "P1/07_Registers/Tender register (bid _ no-bid).xlsx d0ddab58ef3975a8\n"
      "P1/07_Registers/Tender clarifications_ addenda _ qualifications.xlsx 2a6cb4001f0ccc0d\n"
      "P1/07_Registers/Dayworks.xlsx ae3d578a92286e90\n"
      "P1/07_Registers/Contra-charges _ back-charges.xlsx 5bbee5e92bc193a3\n"
      "P1/07_Registers/Commitments (POs _ subcontract orders).xlsx 859bc7c2065d337f\n"
      "P1/07_Registers/Price adjustment (cl. 13.8).xlsx 008b935c44810f67\n"
      "P1/07_Registers/Contractual notices log.xlsx 9ccd1233e0c081bb\n"
      "P1/08_Reports/Final account statement.xlsx 8e55c70126e7758f\n"
      "P1/08_Reports/Cash flow (gross _ net).xlsx 8eeff27119812eaf\n"
      "P1/08_Reports/Curves _ earned value.xlsx 30a80e83dd82f70c\n"
      "P1/08_Reports/Milestone schedule.xlsx c738102d2339bd93\n"
      "P1/08_Reports/Engineering services _ stage progress.xlsx be1e39c4f378922e\n"
      "P1/08_Reports/Schedule health check.xlsx 1abbaf339f8a6df4\n"
      "P1/08_Reports/Issues list.xlsx 51282b0144389a97\n"
      "P1/08_Reports/Tender adjudication.xlsx 9b4c1e5e4d7fb879\n"
      "P1/08_Reports/Quotation comparison summary.xlsx ac7bdcbda47fcbf2\n");
}

// The workbooks are written after the terms and rates have moved on, yet their formulas must still
// give the amounts issued. The subcontract line shows the gap: 5 units at the certified rate of
// 100 are 500, while at the later rate of 150 they would be 750 before deductions.
TEST_F(ProjectBackupTest, TheCertificateWorkbooksRecalculateToTheIssuedFigures) {
  // A payment certificate and a subcontract certificate, certified; then later terms and rates.
  settings(project, "retention_pct_s = 100000, advance_pct_s = 0, vat_pct_s = 150000");
  const std::int32_t item = add_item(project, bill, {.ref = "1.1", .qty_s = 1000000, .rate_s = 123450, .sort = 1});
  const std::int32_t ipc = started(project, "2025-01-31");
  quantities(ipc, Json::array({edit(item, "sub", "qty", "42")}));
  // The class is named because a plain transition() in this fixture acts on subcontract
  // certificates, as a few lines below.
  PeriodTest::transition(ipc, "submit", "2025-02-03");
  PeriodTest::transition(ipc, "certify", "2025-02-20");
  const std::int32_t line = add_line(sc, "10", "100");
  const std::int32_t cert = started_cert(sc, "2026-01-31");
  expect_ok(set_qty(cert, {{{"lineId", line}, {"qtyCum", "5"}}}));
  expect_ok(transition(cert, "certify", "2026-02-02"));
  // Both amounts are taken before the terms change, so they are the figures as issued. The this->
  // is needed because the local variable cert hides the method of that name.
  const std::string issued_j = detail(ipc)["certified"]["j"], issued_due = this->cert(cert)["summary"]["due"];
  settings(project, "retention_pct_s = 50000, vat_pct_s = 50000");
  sql(fmt::format("UPDATE subcontracts SET retention_pct_s = 50000, vat_pct_s = 50000 WHERE id = {}", sc));
  BoqTest::edit(project, Json::array({Json{{"itemId", item}, {"field", "rate"}, {"value", "20"}}}));
  ok("save_sc_line", {{"subcontractId", sc}, {"version", version(project)},
                      {"line", {{"id", line}, {"subItemCode", ""}, {"description", "Work"}, {"unit", "m"},
                                {"qty", "10"}, {"rate", "150"}}}});

  const auto zip = dir / "backup.zip";
  EXPECT_EQ(finish(zip), "done 100 - -");
  auto reader = import::ZipReader::open(zip);
  ASSERT_TRUE(reader);
  // The amount due as the workbook recalculates it: the cell named, else the sheet's last formula.
  auto amount_due = [&](const std::string& entry, const std::string& sheet, const std::string& at = "") {
    auto bytes = reader->read_named(entry);
    EXPECT_TRUE(bytes && *bytes) << entry;
    if (!bytes || !*bytes) return std::string();
    const auto copy = dir / "book.xlsx";
    write_text(copy, **bytes);
    const Json recalculated = Json::parse(test::recalculated_workbook(dir.path(), copy));
    const Json& cells = recalculated[sheet];
    if (cells.empty()) return std::string();
    return fmt::format("{:.2f}", (at.empty() ? cells.back() : cells[at]).get<double>());
  };
  EXPECT_EQ(amount_due("P1/04_Payment_certificates/IPC 01 2025-01-31.xlsx", "IPC 1 summary", "D14"), issued_j);
  EXPECT_EQ(amount_due("P1/06_Subcontracts/SC-001 Steel Co/Certificate 01.xlsx", "Certificate"), issued_due);
}

// Used as it stands, the code ".." would place each entry outside the archive's folder. The
// fallback name "Project" replaces it both for the folder and for the project file.
TEST_F(ProjectBackupTest, ACodeOfDotsStaysInsideItsFolder) {
  sql(fmt::format("UPDATE projects SET code = '..' WHERE id = {}", project));
  const auto zip = dir / "backup.zip";
  EXPECT_EQ(finish(zip), "done 100 - -");
  const std::vector<std::string> names = entries(zip);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_TRUE(name.starts_with("Project/")) << name;
  EXPECT_EQ(names.back(), "Project/Project.kvx");
}

TEST_F(ProjectBackupTest, ACancelledBackupWritesNothing) {
  const auto zip = dir / "backup.zip";
  // An earlier file at the target shows whether a cancelled job has replaced or truncated it.
  write_text(zip, "old");
  // Cancelling from inside the event stops the job at a known point, with the collecting under
  // way, instead of depending on timing.
  events->hook = [this](const Json& e) {
    if (e["message"] == "Collecting payment certificates") cancel_job(state, e["jobId"].get<std::string>());
  };
  const std::vector<std::string> lines = events->wait_final(start(zip));
  // Only the status is fixed; the progress and the texts that follow it are left open.
  EXPECT_TRUE(lines.back().starts_with("cancelled")) << lines.back();
  EXPECT_EQ(read_text(zip), "old");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM exports"), "0");
}

// The new user has a role but was given no part in this project. The refusal must come as the
// command's own answer, before there is a job or a file.
TEST_F(ProjectBackupTest, AnOutsiderGetsNoJob) {
  sign_in(add_user("outsider", {"estimator"}));
  Json e = error("start_project_backup", {{"projectId", project}, {"path", (dir / "x.zip").string()}});
  EXPECT_EQ(e["kind"], "forbidden") << e.dump();
  EXPECT_FALSE(std::filesystem::exists(dir / "x.zip"));
}

TEST_F(ProjectBackupTest, TheTemplateNeedsNoSignInAndIsReplaced) {
  state.clear_session();
  const auto path = dir / "Take-over template.xlsx";
  write_text(path, "old");
  // The first run replaces a file that is not a workbook, the second replaces the template it has
  // just written.
  for (int run = 0; run < 2; ++run) {
    Reply r = call("download_takeover_template", {{"path", path.string()}});
    ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  }
  auto book = import::open_workbook(path);
  ASSERT_TRUE(book) << book.error();
  std::vector<std::string> sheets;
  for (const auto& s : book->sheets) sheets.push_back(s.name);
  EXPECT_EQ(sheets, (std::vector<std::string>{"IPC valuations", "Payment register", "Variation register",
                                              "Cost report", "Subcontractor pool", "How to fill"}));
  // Cells are addressed by row and column from zero: row 0 holds the headings and row 1 the
  // example, so (0, 14) is the fifteenth heading.
  const auto& ipc = book->sheets[0].cells;
  EXPECT_EQ(ipc.at(0, 0).text, "IPC no.");
  EXPECT_EQ(ipc.at(0, 14).text, "VAT");
  EXPECT_EQ(ipc.at(1, 5).type, import::CellValue::Type::String);  // example numbers are text
  EXPECT_EQ(ipc.at(1, 5).text, "1250000");
  const auto& pool_sheet = book->sheets[4].cells;
  EXPECT_EQ(pool_sheet.at(1, 7).text, "4");
  EXPECT_TRUE(pool_sheet.at(1, 4).empty());
  EXPECT_EQ(book->sheets[5].cells.height(), 8u);
}

}  // namespace
}  // namespace kv::testing
