// The readers that run in the reader child (the old binary workbook, PDF
// text): a file the library stops on, a read that loops, grows or waits
// without end, a child that answers nonsense and a missing reader program
// each end that read alone, as the refusal a damaged file gets, with nothing
// stored, and the next call is answered as before.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "import/pdf_text.hpp"
#include "import/reader_child.hpp"
#include "import/workbook.hpp"
#include "support/boq_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

constexpr std::string_view kStopped = "the file is damaged: its reader stopped on it";
constexpr std::string_view kTooLong = "the file could not be read in the time a read may take";
constexpr std::string_view kTooLarge = "the file needs more memory than a read may take";
constexpr std::string_view kGarbled = "the file is damaged: its reader answered in a form that cannot be read";

// Limits, the reader program and the child's test behaviour for one scope.
class ReaderScope {
 public:
  explicit ReaderScope(import::ReaderLimits limits, const char* behaviour = nullptr,
                       std::filesystem::path program = {})
      : before_(import::reader_limits()) {
    import::set_reader_limits(limits);
    if (!program.empty()) import::set_reader_program(std::move(program));
    if (behaviour) ::setenv("KORVATA_READER_TEST", behaviour, 1);
  }
  ~ReaderScope() {
    ::unsetenv("KORVATA_READER_TEST");
    import::set_reader_program({});
    import::set_reader_limits(before_);
  }

 private:
  import::ReaderLimits before_;
};

// Small limits, so that a read past them ends soon.
constexpr import::ReaderLimits kSmall{512ull << 20, 1, 2};

class ReaderChildTest : public BoqTest {
 protected:
  // The next calls are answered as before: a sound workbook still previews.
  void still_answers() {
    Json preview = ok("preview_boq_import", {{"path", test::fixture("boq_sample.xls").string()}});
    EXPECT_FALSE(preview["rows"].empty());
  }
  test::TempDir dir;
};

std::vector<std::filesystem::path> damaged_fixtures() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(test::fixture("damaged_xls"))) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(ReaderChildTest, WorkbooksTheXlsLibraryStopsOnAreRefusedThroughEveryRouteAndNothingIsStored) {
  const auto files = damaged_fixtures();
  ASSERT_GE(files.size(), 3u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(error("preview_boq_import", {{"path", file.string()}})["message"],
              "Cannot read the workbook: " + std::string(kStopped));
    EXPECT_EQ(error("import_rate_library", {{"path", file.string()}})["message"],
              "Cannot read the workbook: " + std::string(kStopped));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM rate_library"), "0");
    still_answers();
  }
}

TEST_F(ReaderChildTest, AReadThatStopsLoopsGrowsOrWaitsWithoutEndEndsOnlyThatRead) {
  const auto pdf = dir / "bill.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
  // Each case lowers only the limit it means to meet, so a loaded machine
  // cannot let another limit be met first (a growing read that is slow to
  // write its memory still meets the memory limit, not the clock).
  constexpr std::uint64_t kRoomy = 512ull << 20;
  const struct {
    const char* behaviour;
    import::ReaderLimits limits;
    std::string_view refusal;
  } cases[] = {{"crash", kSmall, kStopped},
               {"spin", {kRoomy, 1, 600}, kTooLong},
               {"grow", {kRoomy, 600, 600}, kTooLarge},
               {"hang", {kRoomy, 600, 2}, kTooLong}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    {
      ReaderScope scope(c.limits, c.behaviour);
      EXPECT_EQ(error("preview_boq_import", {{"path", test::fixture("boq_sample.xls").string()}})["message"],
                "Cannot read the workbook: " + std::string(c.refusal));
      auto pages = import::read_pdf_text(pdf);
      ASSERT_FALSE(pages);
      EXPECT_EQ(pages.error(), import::pdf_no_text(c.refusal));
    }
    still_answers();
  }
}

TEST_F(ReaderChildTest, AnAnswerOfTheChildIsReadWithinItsBoundsAndTheWorkbooksRules) {
  // A reader program answering the given bytes, whatever the file.
  auto answering = [&](const std::string& name, const std::string& bytes) {
    const auto answer = dir / (name + ".answer");
    std::ofstream(answer, std::ios::binary) << bytes;
    const auto program = dir / name;
    std::ofstream(program) << "#!/bin/sh\ncat '" << answer.string() << "' >&3\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
  };
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto text = [&](const std::string& t) { return u32(std::uint32_t(t.size())) + t; };
  const std::string head = "W" + std::string(1, '\0') + "S" + text("Bill 1") + u32(0xFFFFFFFF);
  auto cell = [&](std::uint32_t row, std::uint32_t col, const std::string& value) {
    return "C" + u32(row) + u32(col) + std::string(1, char(1)) + text(value);
  };
  const struct {
    const char* name;
    std::string answer;
    std::string refusal;
  } cases[] = {
      {"nothing", "", std::string(kStopped)},
      {"cut_short", head + cell(0, 0, "Item").substr(0, 6), std::string(kStopped)},
      {"no_end", head + cell(0, 0, "Item"), std::string(kStopped)},
      {"unknown_record", head + "Z", std::string(kGarbled)},
      {"unknown_cell_type", head + "C" + u32(0) + u32(0) + std::string(1, char(99)), std::string(kGarbled)},
      {"cell_before_sheet", "W" + std::string(1, '\0') + cell(0, 0, "x") + "K", std::string(kGarbled)},
      {"text_past_the_bound", head + "C" + u32(0) + u32(0) + std::string(1, char(1)) + u32(0xFFFFFFFF),
       std::string(kTooLarge)},
      {"cell_outside_the_grid", head + cell(2'000'000, 0, "x") + "K",
       "sheet Bill 1: sheet Bill 1 has a cell outside the sheet (row 2000001, column 1)"},
      {"text_not_utf8", head + cell(1, 1, "\xFF") + "K", "sheet Bill 1: cell B2: the text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderScope scope(import::ReaderLimits{}, nullptr, answering(c.name, c.answer));
    auto read = import::open_workbook(test::fixture("boq_sample.xls"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.refusal);
  }
  {
    ReaderScope scope(import::ReaderLimits{}, nullptr, answering("whole", head + cell(0, 0, "Item") + cell(1, 2, "m3") + "K"));
    auto read = import::open_workbook(test::fixture("boq_sample.xls"));
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->sheets.size(), 1u);
    EXPECT_EQ(read->sheets[0].name, "Bill 1");
    EXPECT_EQ(read->sheets[0].cells.at(1, 2).text, "m3");
  }
}

TEST_F(ReaderChildTest, AMissingReaderProgramIsAClearRefusal) {
  ReaderScope scope(import::reader_limits(), nullptr, dir / "no-such-reader");
  const std::string missing = "the file reader " + (dir / "no-such-reader").string() + " is missing";
  EXPECT_EQ(error("preview_boq_import", {{"path", test::fixture("boq_sample.xls").string()}})["message"],
            "Cannot read the workbook: " + missing);
  auto pdf = dir / "bill.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n";
  EXPECT_EQ(import::read_pdf_text(pdf).error(), import::pdf_no_text(missing));
}

}  // namespace
}  // namespace kv::testing
