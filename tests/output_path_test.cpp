// Commands that write files never write over the open workspace or its copies,
// and a write that does not finish leaves the old file as it was.
#include <gtest/gtest.h>

#include "export/staged_file.hpp"
#include "export/workbook_writer.hpp"
#include "support/boq_fixture.hpp"
#include "support/temp_dir.hpp"
#include "workspace/output_path.hpp"

namespace kv::testing {
namespace {

namespace fs = std::filesystem;

// Each test starts with one fresh project, because the workbook export needs a project id as well
// as a path.
class OutputPaths : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project();
  }
  // Sends the same path through either command. The diagnostics export takes the path alone, while
  // any other command also gets the project id and forEditing false.
  Reply write_to(std::string_view command, const std::string& path) {
    if (command == "export_diagnostics") return call(command, {{"path", path}});
    return call(command, {{"projectId", project}, {"path", path}, {"forEditing", false}});
  }
  std::int32_t project = 0;
};

TEST_F(OutputPaths, TheWorkspaceItsFilesAndItsBackupsAreRefusedUnderAnyName) {
  const fs::path ws = file("Test.kvxdb");
  fs::create_directories(file("Backups/Test"));
  write_text(file("Backups/Test/2026-01-01_000000-auto.kvxdb"), "copy");
  fs::create_symlink(ws, file("link.xlsx"));
  // A hard link is a second name for the same file and has nothing to resolve, so resolving
  // "hard.zip" gives "hard.zip" again. Refusing it takes a comparison of the files themselves, not
  // of their paths.
  fs::create_hard_link(file("Backups/Test/2026-01-01_000000-auto.kvxdb"), file("hard.zip"));
  fs::create_directories(file("sub"));
  const std::string before = read_text(ws);
  struct Case {
    std::string path;
    std::string_view message;
  };
  // "Backups/Test/new.xlsx" does not exist yet, so the folder itself is off limits and not only
  // the copies in it. In the last path the explicit length 7 keeps the leading null character, at
  // which a plain C string would end.
  const Case cases[] = {
      {ws.string(), kChooseAnotherFile},
      {ws.string() + "-wal", kChooseAnotherFile},
      {ws.string() + "-shm", kChooseAnotherFile},
      {ws.string() + "-journal", kChooseAnotherFile},
      {(file("sub") / ".." / "Test.kvxdb").string(), kChooseAnotherFile},
      {file("link.xlsx").string(), kChooseAnotherFile},
      {file("hard.zip").string(), kChooseAnotherFile},
      {file("Backups/Test/new.xlsx").string(), kChooseAnotherFile},
      {"Test.kvxdb", kChooseFullPath},
      {"", kChooseFullPath},
      {file("a").string() + std::string("\0b.xlsx", 7), kChooseFullPath},
  };
  for (std::string_view command : {"export_boq_excel", "export_diagnostics"}) {
    for (const Case& c : cases) {
      Reply r = write_to(command, c.path);
      // Stops here when the command did not refuse, since the kind and message below belong to an
      // error reply.
      ASSERT_EQ(r.status, Reply::Status::Error) << command << " " << c.path;
      EXPECT_EQ(r.value["kind"], "invalid") << command << " " << c.path;
      EXPECT_EQ(r.value["message"], c.message) << command << " " << c.path;
    }
  }
  EXPECT_EQ(read_text(file("Backups/Test/2026-01-01_000000-auto.kvxdb")), "copy");
  EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");
  // A refused export must not be recorded as one either.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM exports"), "0");
  EXPECT_EQ(before.size(), read_text(ws).size());
  // Another file beside them is written, through a link too.
  fs::create_symlink(file("sub"), file("sublink"));
  for (std::string_view command : {"export_boq_excel", "export_diagnostics"}) {
    // Both commands write the same out.bin, so the second one replaces an ordinary existing file
    // and must still succeed.
    EXPECT_EQ(write_to(command, file("sublink/out.bin").string()).status, Reply::Status::Ok) << command;
  }
}

TEST(StagedWrites, TheTargetChangesOnlyWhenTheNewFileIsComplete) {
  kv::test::TempDir dir;
  const fs::path target = dir / "out.xlsx";
  write_text(target, "old");
  {
    // This workbook has a sheet but goes out of scope without save(), so the target must keep
    // "old".
    auto unsaved = xlsx::Workbook::create(target);
    ASSERT_TRUE(unsaved);
    ASSERT_TRUE(unsaved->add_sheet("S"));
  }
  {
    // The same for the lower layer: a staged file that is half written and then destroyed must not
    // reach the target.
    StagedFile staged(target);
    write_text(staged.staging(), "half");
  }
  EXPECT_EQ(read_text(target), "old");
  auto saved = xlsx::Workbook::create(target);
  ASSERT_TRUE(saved && saved->add_sheet("S"));
  ASSERT_TRUE(saved->save());
  // An xlsx file is a zip archive, which begins with the bytes "PK", so this shows that the new
  // content has replaced "old".
  EXPECT_EQ(read_text(target).substr(0, 2), "PK");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no staging file left
}

}  // namespace
}  // namespace kv::testing
