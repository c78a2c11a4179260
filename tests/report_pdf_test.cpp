// The PDF side of reports: what the renderer derives before drawing (page,
// cells, widths, alignments), the logo rules, and the PDF itself as poppler's
// tools read it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include <pango/pangocairo.h>

#include "export/pdf/logo_image.hpp"
#include "export/pdf/pdf_fonts.hpp"
#include "export/pdf/render_model.hpp"
#include "export/pdf/render_pdf.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv {
namespace {

using K = ReportColKind;

// What a command printed on stdout.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(ReportRenderModel, PageFromTheSetup) {
  struct Case {
    std::string paper, orientation;
    int margin;
    bool report_landscape;
    Paper want_paper;
    bool want_landscape;
    int want_margin;
  };
  const Case cases[] = {
      {"a4", "auto", 15, true, Paper::A4, true, 15},       {"a3", "portrait", 0, true, Paper::A3, false, 5},
      {"letter", "landscape", 100, false, Paper::UsLetter, true, 40},
      {"us-letter", "auto", 40, false, Paper::UsLetter, false, 40},
      {"a5", "sideways", -3, true, Paper::A4, true, 5},
  };
  for (const Case& c : cases) {
    ReportDoc doc{.title = "T", .landscape = c.report_landscape};
    PageSetup setup{.paper = c.paper, .orientation = c.orientation, .margin_mm = c.margin};
    const RenderPage page = report_render_model(doc, setup).page;
    EXPECT_EQ(page.paper, c.want_paper) << c.paper;
    EXPECT_EQ(page.landscape, c.want_landscape) << c.orientation;
    EXPECT_EQ(page.margin_mm, c.want_margin) << c.margin;
  }
  ReportDoc doc{.title = "Payment log", .lang = "AR"};
  RenderModel plain = report_render_model(doc, PageSetup{.logo = "   "});
  EXPECT_EQ(plain.page.header, "Payment log");
  EXPECT_EQ(plain.author, "Korvata");
  EXPECT_FALSE(plain.logo);
  EXPECT_FALSE(plain.rtl);
  doc.lang = "ar";
  RenderModel own = report_render_model(doc, PageSetup{.company = "Acme", .header = "Head", .logo = " a.png"});
  EXPECT_EQ(own.page.header, "Head");
  EXPECT_EQ(own.author, "Acme");
  EXPECT_EQ(own.logo, " a.png");  // used as stored
  EXPECT_TRUE(own.rtl);
}

TEST(ReportRenderModel, CellsWidthsAndAlignments) {
  ReportDoc doc;
  doc.blocks = {
      make_table({{"A", K::Text}, {"B", K::Text}, {"M", K::Money}}, {{"ab", "abcd", "1234.5"}, {"abc", "", "-0.001"}}),
      make_table({{"A", K::Text}, {"B", K::Text}, {"D", K::Date}}, {{"abc", "abc", "2025-01-31-long"}}),
      make_table({{"A", K::Text}, {"B", K::Text}, {"N", K::Number}}, {}),
      make_table({{"N", K::Number}, {"P", K::Pct}, {"D", K::Date}}, {{"1234.125", "7", ""}, {"", "", "x"}}),
  };
  std::get<ReportTable>(doc.blocks[0]).total = ReportRow{"Total", "", "1234.499"};
  const RenderModel m = report_render_model(doc, PageSetup{});
  const auto& t0 = std::get<RenderTable>(m.blocks[0]);
  EXPECT_EQ(t0.fill, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(t0.end_aligned, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(t0.rows[0][2], "1,234.50");
  EXPECT_EQ(t0.rows[1][2], "0.00");
  EXPECT_EQ(*t0.total, (ReportRow{"Total", "", "1,234.49"}));
  EXPECT_EQ(std::get<RenderTable>(m.blocks[1]).fill, (std::vector<bool>{false, true, false}));  // a tie: the later
  EXPECT_EQ(std::get<RenderTable>(m.blocks[2]).fill, (std::vector<bool>{false, true, false}));
  const auto& t3 = std::get<RenderTable>(m.blocks[3]);
  EXPECT_EQ(t3.fill, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(t3.rows[0], (ReportRow{"1,234.125", "7 %", ""}));
  EXPECT_EQ(t3.rows[1], (ReportRow{"", "", "x"}));
}

TEST(ReportLogo, ExtensionDecidesBeforeTheFileIsRead) {
  struct Case {
    std::string path, ext;
  };
  const Case cases[] = {{"/a/Logo.PNG", "png"}, {"/a/logo.webp", "webp"}, {"/a/logo", ""}, {"/a/.png", ""},
                        {"/a/..", ""},          {"/a.b/logo", ""},        {"x.tar.JPEG", "jpeg"}};
  for (const Case& c : cases) EXPECT_EQ(logo_extension(c.path), c.ext) << c.path;

  test::TempDir dir;
  for (const char* name : {"logo.webp", "logo", ".png", "logo.bmp"}) {
    auto loaded = LogoImage::load((dir / name).string(), kMaxLogoBytes);  // none of them exists
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "The logo must be a PNG, JPG, GIF or SVG image.") << name;
  }
  EXPECT_EQ(LogoImage::load((dir / "missing.png").string(), kMaxLogoBytes).error(),
            "Cannot read the logo: No such file or directory");
  test::write_file(dir / "big.svg", std::string(2048, ' '));
  EXPECT_EQ(LogoImage::load((dir / "big.svg").string(), 1024).error(), "Cannot read the logo: the file is too large.");
  test::write_file(dir / "fake.png", "not an image");
  EXPECT_EQ(LogoImage::load((dir / "fake.png").string(), kMaxLogoBytes).error(), "The logo is not a readable image.");
  test::write_file(dir / "mark.svg",
                   R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="#4B5832"/></svg>)");
  auto svg = LogoImage::load((dir / "mark.svg").string(), kMaxLogoBytes);
  ASSERT_TRUE(svg) << svg.error();
  EXPECT_DOUBLE_EQ(svg->aspect(), 2.0);
}

// A long bill in a landscape report, read back with poppler's tools.
TEST(ReportPdf, PagesHeaderFooterFontsAndMetadata) {
  ReportDoc doc{.key = "boq", .title = "Bill of quantities", .subtitle = "Cut-off 2025-01-31",
                .project = "P1 — Tower", .currency = "SAR", .date = "2026-02-03", .landscape = true};
  std::vector<ReportRow> rows;
  for (int i = 1; i <= 60; ++i) rows.push_back({"1." + std::to_string(i), "Excavation in rock", "m3", "12.5", "100", "1250.00"});
  rows.push_back({"9.9", "Reinforcement", "t", "1", "1234567.891", "1234567.89"});
  doc.blocks = {ReportHeading{"Bill 1 — Earthworks"}, ReportFields{{{"Contract sum", "1,234.50"}}},
                make_table_with_total({{"Item", K::Text}, {"Description", K::Text}, {"Unit", K::Text},
                                       {"Qty", K::Number}, {"Rate", K::Number}, {"Amount", K::Money}},
                                      std::move(rows))};
  const PageSetup setup{.company = "Acme Contracting", .header = "Tower project", .footer = "Confidential"};
  auto pdf = render_pdf(doc, setup);
  ASSERT_TRUE(pdf) << pdf.error();
  test::TempDir dir;
  const auto path = dir / "boq.pdf";
  test::write_file(path, *pdf);

  // In the order the page draws them: the page numbers keep their blanks.
  const std::string text = run("pdftotext -raw '" + path.string() + "' -");
  for (const char* part : {"Bill of quantities", "Cut-off 2025-01-31", "P1 — Tower", "SAR", "Tower project",
                           "Acme Contracting", "Confidential", "1 / 3", "2 / 3", "3 / 3", "1,234,567.89",
                           "1,234,567.891", "1,250.00", "Bill 1 — Earthworks", "Contract sum 1,234.50"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(count_of(text, "Item Description Unit Qty Rate Amount"), 3u);  // the header row on every page
  EXPECT_EQ(count_of(text, "\f"), 3u);

  const std::string fonts = run("pdffonts '" + path.string() + "'");
  std::size_t lines = 0;
  for (std::size_t at = fonts.find('\n', fonts.find("----")); at != std::string::npos && at + 1 < fonts.size();
       at = fonts.find('\n', at + 1)) {
    const std::string line = fonts.substr(at + 1, fonts.find('\n', at + 1) - at - 1);
    if (line.empty()) continue;
    ++lines;
    EXPECT_NE(line.find("+NotoSans"), std::string::npos) << line;
    EXPECT_NE(line.find(" yes "), std::string::npos) << line;  // embedded
  }
  EXPECT_GE(lines, 2u) << fonts;

  const std::string info = run("pdfinfo '" + path.string() + "'");
  for (const char* part : {"Title:           Bill of quantities", "Author:          Acme Contracting",
                           "Creator:         Korvata", "Pages:           3", "841.89 x 595.28 pts (A4)"}) {
    EXPECT_NE(info.find(part), std::string::npos) << part << "\n" << info;
  }
}

// The running header and footer set their two texts in columns of their own:
// a long header text wraps beside the company name, a long footer text beside
// the page number, in either direction, and neither reaches the rules; short
// texts stay on one line at their edges.
TEST(ReportPdf, LongHeaderAndFooterTextsWrapInTheirOwnColumns) {
  const auto repeated = [](const std::string& words, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (i ? " " : "") + words;
    return out;
  };
  const std::string long_en = repeated("Contract No. 14/2026 for the main works of the tower, phase two", 5);
  const std::string long_ar = repeated("عقد الأعمال الرئيسية للبرج المرحلة الثانية", 6);
  struct Case {
    std::string name, lang, company, header, footer;
    bool header_wraps, footer_wraps;  // take more than one line
    bool logo = false;
  };
  test::TempDir dir;
  const std::string logo = (dir / "logo.svg").string();
  test::write_file(logo, R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="60"><rect width="300" height="60"/></svg>)");
  const Case cases[] = {
      {"a logo beside a long header", "en", "Acme", long_en, long_en, true, true, true},
      {"a logo, Arabic", "ar", "Acme", long_ar, "Confidential", true, false, true},
      {"long texts", "en", "Acme Contracting Company W.L.L.", long_en, long_en, true, true},
      {"long texts, Arabic", "ar", "شركة أكمي للمقاولات", long_ar, long_ar, true, true},
      {"a long company too", "en", long_en, long_en, "Confidential", true, false},
      {"short texts", "en", "Acme", "Tower project", "Confidential", false, false},
  };
  const auto meet = [](const FrameBox& a, const FrameBox& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  };
  const double page_w = 595.28, margin = 15 * 72 / 25.4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportDoc doc{.title = "Payment certificate", .project = "P1", .date = "2026-02-03", .lang = c.lang,
                        .blocks = {ReportText{"Body"}}};
    PageSetup setup{.orientation = "portrait", .company = c.company, .header = c.header, .footer = c.footer};
    if (c.logo) setup.logo = logo;
    auto laid = report_frame_layout(doc, setup);
    ASSERT_TRUE(laid) << laid.error();
    const FrameLayout& f = *laid;
    EXPECT_FALSE(meet(f.company, f.header));
    EXPECT_FALSE(meet(f.footer, f.page_number));
    for (const FrameBox* box : {&f.company, &f.header, &f.footer, &f.page_number}) {
      EXPECT_GT(box->w, 0);
      EXPECT_GE(box->x, margin - 0.01);
      EXPECT_LE(box->x + box->w, page_w - margin + 0.01);
    }
    EXPECT_LE(std::max(f.company.y + f.company.h, f.header.y + f.header.h), f.header_rule);
    EXPECT_GE(std::min(f.footer.y, f.page_number.y), f.footer_rule);
    EXPECT_EQ(f.header.h > 1.5 * f.page_number.h, c.header_wraps);
    EXPECT_EQ(f.footer.h > 1.5 * f.page_number.h, c.footer_wraps);
    // The company at the start edge, the header text at the end edge.
    const bool rtl = c.lang == "ar";
    EXPECT_NEAR(rtl ? f.company.x + f.company.w : f.company.x, rtl ? page_w - margin : margin, 0.01);
    EXPECT_NEAR(rtl ? f.header.x : f.header.x + f.header.w, rtl ? margin : page_w - margin, 0.01);
    auto pdf = render_pdf(doc, setup);
    ASSERT_TRUE(pdf) << pdf.error();
  }
}

// A title of 40,000 characters without a space (stored before texts were
// limited) in a register table: it breaks into lines inside its column, every
// full line as long as the next one across the pieces it is laid out in; its
// neighbours keep their widths within the page, and the row, taller than the
// page, fills it down to the footer with whole lines and runs on.
TEST(ReportPdf, AWordWiderThanItsColumnBreaksInsideIt) {
  ReportDoc doc{.key = "vo_register", .title = "Variation register", .project = "P1", .date = "2026-02-03"};
  doc.blocks = {make_table({{"Ref.", K::Text}, {"Title", K::Text}, {"Date", K::Date}, {"Amount", K::Money}},
                           {{"VO-001", std::string(40000, 'W'), "2026-01-15", "100"}})};
  auto pdf = render_pdf(doc, PageSetup{});
  ASSERT_TRUE(pdf) << pdf.error();
  test::TempDir dir;
  test::write_file(dir / "vo.pdf", *pdf);
  struct Word {
    double x_min, y_min, x_max;
    std::string text;
  };
  // The words of the page that holds the table.
  std::vector<Word> words;
  std::string boxes = run("pdftotext -bbox '" + (dir / "vo.pdf").string() + "' -");
  const std::size_t table = boxes.find(">VO-001<");
  ASSERT_NE(table, std::string::npos);
  boxes = boxes.substr(boxes.rfind("<page ", table), boxes.find("</page>", table) - boxes.rfind("<page ", table));
  const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
    words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), (*it)[4]});
  }
  auto find = [&](const std::string& text) {
    for (const Word& w : words)
      if (w.text == text) return w;
    ADD_FAILURE() << text << " not on the page";
    return Word{};
  };
  const Word ref = find("VO-001"), date = find("2026-01-15"), amount = find("100.00"), footer = find("/");
  std::vector<Word> lines;
  for (const Word& w : words)
    if (w.text.find_first_not_of("W-") == std::string::npos && w.text.find('W') != std::string::npos) lines.push_back(w);
  ASSERT_GT(lines.size(), 40u);
  for (const Word& line : lines) {
    EXPECT_GT(line.x_min, ref.x_max);
    EXPECT_LT(line.x_max, date.x_min);
  }
  auto letters = [](const Word& w) { return std::count(w.text.begin(), w.text.end(), 'W'); };
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(letters(lines[i]), letters(lines[0])) << i;
  EXPECT_LT(amount.x_max, 595.28 - 42.5);  // A4 less its 15 mm margin
  // The page's last whole line: within two lines (11.6 pt each) and the
  // cell's and the footer's gaps (12 pt) of the footer's text; the rest runs on.
  EXPECT_GT(lines.back().y_min, footer.y_min - 36);
  EXPECT_LT(lines.back().y_min, footer.y_min);
}

// An unbroken title that runs on over pages keeps every character, in order,
// across the pieces and the pages it is set in: the counters 00001, 00002, ...
// written one after another read back as written.
TEST(ReportPdf, AnUnbrokenTitleRunningOnKeepsEveryCharacter) {
  std::string title;
  for (int i = 1; i <= 6000; ++i) title += fmt::format("{:05}", i);
  ReportDoc doc{.key = "vo_register", .title = "Variation register", .project = "P1", .date = "2026-02-03"};
  doc.blocks = {make_table({{"Ref.", K::Text}, {"Title", K::Text}, {"Date", K::Date}, {"Amount", K::Money}},
                           {{"VO-001", title, "2026-01-15", "100"}})};
  auto pdf = render_pdf(doc, PageSetup{});
  ASSERT_TRUE(pdf) << pdf.error();
  test::TempDir dir;
  test::write_file(dir / "vo.pdf", *pdf);
  const std::string boxes = run("pdftotext -bbox '" + (dir / "vo.pdf").string() + "' -");
  const std::regex word(R"re(<word xMin="[\d.]+" yMin="[\d.]+" xMax="[\d.]+" yMax="[\d.]+">([0-9]{8,})</word>)re");
  std::string read;
  std::size_t lines = 0;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
    read += (*it)[1];
    ++lines;
  }
  EXPECT_GT(lines, 300u);
  EXPECT_GT(count_of(boxes, "<page "), 2u);
  EXPECT_EQ(read.size(), title.size());
  EXPECT_TRUE(read == title) << "first difference at byte "
                             << std::mismatch(read.begin(), read.end(), title.begin(), title.end()).first - read.begin();
}

// A paragraph of some pieces' length, with a line break inside: every word
// once, in order, across the pieces it is laid out in.
TEST(ReportPdf, ALongParagraphLosesAndRepeatsNoLine) {
  std::string text;
  for (int i = 1; i <= 1200; ++i) text += "w" + std::to_string(i) + (i == 600 ? "\n" : " ");
  ReportDoc doc{.key = "notes", .title = "Notes", .project = "P1", .date = "2026-02-03"};
  doc.blocks = {ReportText{text}};
  auto pdf = render_pdf(doc, PageSetup{});
  ASSERT_TRUE(pdf) << pdf.error();
  test::TempDir dir;
  test::write_file(dir / "notes.pdf", *pdf);
  const std::string read = run("pdftotext -raw '" + (dir / "notes.pdf").string() + "' -");
  std::vector<int> numbers;
  for (std::size_t at = read.find('w'); at != std::string::npos; at = read.find('w', at + 1)) {
    if (at + 1 < read.size() && std::isdigit(static_cast<unsigned char>(read[at + 1]))) numbers.push_back(std::stoi(read.substr(at + 1)));
  }
  ASSERT_EQ(numbers.size(), 1200u);
  for (int i = 0; i < 1200; ++i) EXPECT_EQ(numbers[i], i + 1);
}

TEST(ReportPdf, ArabicReadsRightToLeftWithItsDigitsIntact) {
  ReportDoc doc{.key = "ipc", .title = "شهادة الدفع المرحلية", .subtitle = "No. 3 — IPC-003", .project = "P1 — Tower",
                .date = "2026-02-03", .lang = "ar"};
  doc.blocks = {ReportFields{{{"رقم الشهادة", "3"}}},
                make_table({{"السطر", K::Text}, {"المطالب به", K::Money}, {"المعتمد", K::Money}},
                           {{"J  المبلغ المستحق", "1234567.5", "-20"}})};
  auto pdf = render_pdf(doc, PageSetup{});
  ASSERT_TRUE(pdf) << pdf.error();
  test::TempDir dir;
  test::write_file(dir / "ar.pdf", *pdf);
  // Words in reading order (the physical layout read back right to left); the page number in drawing order.
  const std::string text = run("pdftotext '" + (dir / "ar.pdf").string() + "' -");
  for (const char* part : {"شهادة الدفع المرحلية", "رقم الشهادة", "المبلغ المستحق", "1,234,567.50", "-20.00", "IPC-003"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  EXPECT_NE(run("pdftotext -raw '" + (dir / "ar.pdf").string() + "' -").find("1 / 1"), std::string::npos);
}

// A register in a portrait page: the dates, amounts and one-word cells (and
// the headers' words) stay on one line; the long texts wrap at blanks and take
// what the page has left. In margins too wide for every word the numbers and
// dates still stay whole and the widest texts give way. With short texts every
// cell keeps one line and the widest text column takes the spare width.
TEST(ReportPdf, NumbersDatesAndWordsStayWholeWhileTextsWrap) {
  const ReportColumnSpec columns = {
      {"Ref.", K::Text},   {"Title", K::Text},      {"Owner", K::Text},  {"Severity", K::Text},
      {"Raised", K::Date}, {"Due date", K::Date},   {"Exposure", K::Money}, {"Probability", K::Pct},
      {"Description", K::Text}};
  auto rows = [](const std::string& title, const std::string& description) {
    return std::vector<ReportRow>{
        {"R-001", title, "Consultant", "medium", "2026-01-31", "2026-12-31", "1234567.89", "12.5", description},
        {"R-002", "Late", "Subcontractor", "high", "2026-02-28", "", "-20", "100", "Sub-contract works"},
    };
  };
  const std::string long_title = "Ground conditions worse than the site investigation showed";
  const std::string long_text = "Rock found at shallow depth along the eastern boundary; excavation by breaker "
                                "instead of machine dig, with the programme and the cost plan revised to suit.";
  struct Case {
    std::string what;
    std::string title, description;
    int margin_mm;
    std::vector<std::size_t> whole;  // the columns whose every cell keeps one line
    bool wraps;                      // the title and description of the first row wrap
  };
  const std::vector<std::size_t> all_but_texts = {0, 2, 3, 4, 5, 6, 7};
  const Case cases[] = {
      {"long texts, 15 mm", long_title, long_text, 15, all_but_texts, true},
      {"long texts, 20 mm", long_title, long_text, 20, all_but_texts, true},
      {"long texts, 25 mm: not every word fits", long_title, long_text, 25, {0, 3, 4, 5, 6, 7}, true},
      {"short texts", "Rock", "Breaker", 15, all_but_texts, false},
  };
  for (const Case& c : cases) {
    ReportDoc doc{.key = "reg_risk", .title = "Risk register", .project = "P1", .date = "2026-02-03"};
    doc.blocks = {make_table(columns, rows(c.title, c.description))};
    const PageSetup setup{.orientation = "portrait", .margin_mm = c.margin_mm};
    auto laid = report_table_layouts(doc, setup);
    ASSERT_TRUE(laid) << laid.error();
    ASSERT_EQ(laid->size(), 1u);
    const TableLayout& t = laid->front();
    const double avail = 595.28 - 2 * c.margin_mm * 72 / 25.4;
    double sum = 0;
    for (double w : t.widths) sum += w;
    EXPECT_NEAR(sum, avail, 0.01) << c.what;
    ASSERT_EQ(t.lines.size(), 3u);  // the header and two rows
    for (std::size_t col : c.whole) {
      for (std::size_t r = 0; r < t.lines.size(); ++r) {
        EXPECT_LE(t.lines[r][col], 1) << c.what << ": " << columns[col].first << " row " << r;
      }
    }
    EXPECT_EQ(t.lines[1][1] > 1, c.wraps) << c.what;
    EXPECT_EQ(t.lines[1][8] > 1, c.wraps) << c.what;
    if (!c.wraps) {
      // Every column at its content's width but the widest text, which takes the rest.
      for (std::size_t col = 0; col + 1 < t.widths.size(); ++col) EXPECT_LT(t.widths[col], t.widths[8]) << col;
    }
  }
}

// A word wider than all a table can give breaks inside, with no hyphen added
// and no letter lost; its neighbours keep their widths.
TEST(ReportPdf, AWordWiderThanTheTableBreaksWithoutAHyphen) {
  const std::string word = "Pneumonoultramicroscopicsilicovolcanoconiosis-resistant-membrane-" + std::string(60, 'x');
  ReportDoc doc{.key = "vo_register", .title = "Variation register", .project = "P1", .date = "2026-02-03"};
  doc.blocks = {make_table({{"Ref.", K::Text}, {"Title", K::Text}, {"Date", K::Date}, {"Amount", K::Money}},
                           {{"VO-001", word, "2026-01-15", "100"}})};
  auto laid = report_table_layouts(doc, PageSetup{.orientation = "portrait", .margin_mm = 40});
  ASSERT_TRUE(laid) << laid.error();
  const TableLayout& t = laid->front();
  EXPECT_GT(t.lines[1][1], 1);
  for (std::size_t col : {0u, 2u, 3u}) EXPECT_EQ(t.lines[1][col], 1) << col;
  auto pdf = render_pdf(doc, PageSetup{.orientation = "portrait", .margin_mm = 40});
  ASSERT_TRUE(pdf) << pdf.error();
  test::TempDir dir;
  test::write_file(dir / "vo.pdf", *pdf);
  std::string text = run("pdftotext -raw '" + (dir / "vo.pdf").string() + "' -");
  const std::size_t from = text.find("Pneumono");
  ASSERT_NE(from, std::string::npos) << text;
  std::string joined;
  for (std::size_t i = from; i < text.size() && joined.size() < word.size(); ++i) {
    if (text[i] != '\n' && text[i] != ' ') joined += text[i];
  }
  EXPECT_EQ(joined, word);  // the same letters and hyphens, none added
}

TEST(ReportPdf, LeftToRightStretchesOfArabicTextAreEmbedded) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"ملاحظة: Retention released on completion.", "ملاحظة: \u2066Retention released on completion.\u2069"},
      {"Retention released.", "\u2066Retention released.\u2069"},
      {"  Retention released.  ", "  \u2066Retention released.\u2069  "},
      {"J  المبلغ المستحق", "\u2066J\u2069  المبلغ المستحق"},
      {"البند P-100، ثم (see B-2) هنا", "البند \u2066P-100\u2069، ثم \u2066(see B-2)\u2069 هنا"},
      {"Line one.\nالسطر", "\u2066Line one.\u2069\nالسطر"},
      {"الكمية 100 m3 of rock.", "الكمية \u2066100 m3 of rock.\u2069"},
      {"الفقرة 3 من 2026-01-31", "الفقرة 3 من 2026-01-31"},  // digits alone: left to the algorithm
      {"1,234.50", "1,234.50"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(embed_ltr_runs(c.text), c.want) << c.text;

  // As typeset: the full stop after the sentence's last word, none before its first.
  ReportDoc doc{.key = "ipc", .title = "شهادة الدفع المرحلية", .project = "P1 — Tower", .date = "2026-02-03", .lang = "ar"};
  doc.blocks = {ReportText{"ملاحظة: Retention released on completion."}, ReportText{"Retention released in full."}};
  auto pdf = render_pdf(doc, PageSetup{});
  ASSERT_TRUE(pdf) << pdf.error();
  test::TempDir dir;
  test::write_file(dir / "ar.pdf", *pdf);
  const std::string boxes = run("pdftotext -bbox '" + (dir / "ar.pdf").string() + "' -");
  EXPECT_NE(boxes.find(">completion.</word>"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find(">full.</word>"), std::string::npos) << boxes;
  EXPECT_EQ(boxes.find(">.Retention</word>"), std::string::npos) << boxes;
}

// In the report fonts a blank, a digit and the signs of a figure take part in
// no kerning, ligature or context: a text is exactly as wide as its words and
// blanks, a figure as its characters (what lets a table's plain cells be
// measured from the widths of their parts), in both weights, small and large.
TEST(ReportPdf, BlanksAndFigureSignsAddUpInTheReportFonts) {
  auto map = report_font_map();
  ASSERT_TRUE(map) << map.error();
  PangoContext* ctx = report_context(*map, true, "en");
  PangoLayout* layout = pango_layout_new(ctx);
  auto width = [&](const std::string& text) {
    pango_layout_set_text(layout, text.data(), int(text.size()));
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return w;
  };
  const std::string figure = "0123456789,.-%";
  for (double size : {8.5, 14.0}) {
    for (bool bold : {false, true}) {
      PangoFontDescription* font = report_font(size, bold);
      pango_layout_set_font_description(layout, font);
      pango_font_description_free(font);
      std::vector<std::string> apart;  // the texts wider or narrower than their parts
      auto check = [&](const std::string& text, int parts) {
        if (width(text) != parts && apart.size() < 10) apart.push_back(text);
      };
      const int blank = width(" ");
      for (char a = '!'; a <= '~'; ++a) {
        check(std::string{a, ' '}, width({a}) + blank);
        check(std::string{' ', a}, blank + width({a}));
        for (char b = '!'; b <= '~'; ++b) check(std::string{a, ' ', b}, width({a}) + blank + width({b}));
      }
      for (char a : figure) {
        for (char b : figure) {
          check(std::string{a, b}, width({a}) + width({b}));
          for (char c : figure) check(std::string{a, b, c}, width({a}) + width({b}) + width({c}));
        }
      }
      EXPECT_EQ(apart, std::vector<std::string>()) << size << (bold ? " bold" : "");
    }
  }
  g_object_unref(layout);
  g_object_unref(ctx);
}

// A page as pdftoppm rasterises it (grey, 15 dpi), against the one kept in
// tests/data: the same size, and next to no pixel far from it. With
// KORVATA_WRITE_GOLDEN set the pages are written there instead.
TEST(ReportPdf, GoldenPagesInEnglishAndArabic) {
  struct Case {
    std::string name;
    ReportDoc doc;
  };
  auto doc = [](std::string lang, std::string title, std::string line, std::string due) {
    ReportDoc d{.key = "ipc", .title = std::move(title), .subtitle = "No. 3 — IPC-003", .project = "P1 — Tower",
                .currency = "SAR", .date = "2026-02-03", .lang = std::move(lang)};
    d.blocks = {ReportFields{{{"Contract sum", "1,234,567.50"}}},
                make_table({{"Line", K::Text}, {"Applied", K::Money}, {"Certified", K::Money}},
                           {{std::move(line), "1234567.5", "-20"}, {std::move(due), "99.999", "0"}})};
    std::get<ReportTable>(d.blocks[1]).strong = {1};
    return d;
  };
  const Case cases[] = {
      {"report_golden_en.pgm", doc("en", "Interim payment certificate", "A  Work done", "J  Amount due")},
      {"report_golden_ar.pgm", doc("ar", "شهادة الدفع المرحلية", "A  الأعمال المنفذة", "J  المبلغ المستحق")},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    auto pdf = render_pdf(c.doc, PageSetup{.company = "Acme", .footer = "Confidential"});
    ASSERT_TRUE(pdf) << pdf.error();
    test::write_file(dir / "page.pdf", *pdf);
    run("pdftoppm -r 15 -gray -singlefile '" + (dir / "page.pdf").string() + "' '" + (dir / "page").string() + "'");
    const std::string page = test::file_text(dir / "page.pgm");
    const auto golden_path = test::fixture(c.name);
    if (std::getenv("KORVATA_WRITE_GOLDEN")) test::write_file(golden_path, page);
    const std::string golden = test::file_text(golden_path);
    ASSERT_EQ(page.size(), golden.size()) << c.name;
    const std::size_t header = page.find("255\n") + 4;
    ASSERT_EQ(page.substr(0, header), golden.substr(0, header)) << c.name;
    std::size_t far = 0;
    for (std::size_t i = header; i < page.size(); ++i) {
      far += std::abs(int(static_cast<unsigned char>(page[i])) - int(static_cast<unsigned char>(golden[i]))) > 48;
    }
    EXPECT_LT(far, (page.size() - header) / 200) << c.name;  // under half a per cent
  }
}

// A BOQ row of a 6,000-character description and a table of more figures than
// a portrait page holds at the body size, over page setups: the long row runs
// on over pages with the header row on each, and every one of its words is in
// the PDF once; nothing is drawn between the footer's rule and the page's foot
// but the page number; no figure or date takes more than one line, the figure
// table's font stepping down where its figures ask for it.
TEST(ReportPdf, LongRowsRunOnAndFiguresStayWholeInAnyPageSetup) {
  std::string description;
  int words = 0;
  while (description.size() < 6000) description += (words ? " w" : "w") + std::to_string(++words);
  std::vector<ReportRow> items = {{"1.1", "Site clearance", "m2", "2500", "1.5", "3750"},
                                  {"1.2", description, "m3", "400", "12", "4800"},
                                  {"1.3", "Blinding concrete", "m3", "10.5", "300", "3150"}};
  ReportColumnSpec figures = {{"Line", K::Text}, {"Date", K::Date}};
  for (const char* label : {"Budget", "Committed", "Certified", "Cost", "Forecast", "Variance", "Cash"}) {
    figures.push_back({label, K::Money});
  }
  std::vector<ReportRow> lines = {
      {"Preliminaries", "2026-03-31", "", "39422592.95", "-314902.9", "123456789.12", "-9876543.21", "-100", "5"},
      {"Substructure works", "2026-12-31", "", "1", "2", "3", "4", "5", "6"}};
  ReportDoc doc{.key = "boq", .title = "Bill of quantities", .project = "P1", .date = "2026-02-03", .landscape = true};
  doc.blocks = {make_table({{"Item", K::Text}, {"Description", K::Text}, {"Unit", K::Text}, {"Qty", K::Number},
                            {"Rate", K::Money}, {"Amount", K::Money}},
                           items),
                make_table(figures, lines)};
  struct Case {
    PageSetup setup;
    double width, height;  // the page in points
    bool smaller;          // the figure table's font steps down
    std::size_t pages;     // that the long row runs over
  };
  const Case cases[] = {
      {{}, 841.89, 595.28, false, 2},
      {{.orientation = "portrait", .margin_mm = 15}, 595.28, 841.89, false, 2},
      {{.orientation = "portrait", .margin_mm = 40}, 595.28, 841.89, true, 4},
      {{.paper = "us-letter", .orientation = "landscape", .margin_mm = 5}, 792, 612, false, 2},
      {{.paper = "a3", .orientation = "portrait", .margin_mm = 25}, 841.89, 1190.55, false, 1},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const std::string what = c.setup.paper + " " + c.setup.orientation + " " + std::to_string(c.setup.margin_mm);
    auto laid = report_table_layouts(doc, c.setup);
    ASSERT_TRUE(laid) << laid.error();
    ASSERT_EQ(laid->size(), 2u);
    const double margin = c.setup.margin_mm * 72 / 25.4;
    for (std::size_t t = 0; t < 2; ++t) {
      const ReportTable& table = std::get<ReportTable>(doc.blocks[t]);
      const TableLayout& layout = (*laid)[t];
      double sum = 0;
      for (double w : layout.widths) sum += w;
      EXPECT_LE(sum, c.width - 2 * margin + 0.01) << what;
      for (std::size_t r = 1; r < layout.lines.size(); ++r) {
        for (std::size_t col = 0; col < table.columns.size(); ++col) {
          if (table.columns[col].kind == K::Text) continue;
          EXPECT_LE(layout.lines[r][col], 1) << what << ": table " << t << " row " << r << " " << table.columns[col].label;
        }
      }
    }
    EXPECT_EQ((*laid)[1].size < 8.5, c.smaller) << what << ": " << (*laid)[1].size;
    EXPECT_EQ((*laid)[1].lines[1][0], 1) << what;  // "Preliminaries" whole

    auto pdf = render_pdf(doc, c.setup);
    ASSERT_TRUE(pdf) << pdf.error();
    const auto path = dir / "boq.pdf";
    test::write_file(path, *pdf);
    const std::string boxes = run("pdftotext -bbox '" + path.string() + "' -");
    // The footer's rule: 3 pt above the footer line, whose 7 pt text sits on the margin.
    const double rule = c.height - margin - 7 * 1.362 - 3;
    const std::regex word(R"re(<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<int> seen(std::size_t(words) + 1, 0);
    std::size_t pages = 0, headed = 0;  // the pages that hold the long row's words, and those with the header row too
    for (std::size_t at = boxes.find("<page "); at != std::string::npos;) {
      const std::size_t next = boxes.find("<page ", at + 1);
      const std::string page = boxes.substr(at, next == std::string::npos ? std::string::npos : next - at);
      at = next;
      bool row = false, head = false;
      for (auto it = std::sregex_iterator(page.begin(), page.end(), word); it != std::sregex_iterator(); ++it) {
        const double top = std::stod((*it)[1]), bottom = std::stod((*it)[2]);
        const std::string text = (*it)[3];
        if (bottom > rule) {
          EXPECT_GT(top, rule) << what << ": " << text;
          EXPECT_EQ(text.find_first_not_of("0123456789/"), std::string::npos) << what << ": " << text << " below the rule";
        }
        head = head || text == "Description";
        if (text.size() > 1 && text[0] == 'w' && std::isdigit(static_cast<unsigned char>(text[1]))) {
          const int n = std::stoi(text.substr(1));
          if (n >= 1 && n <= words) ++seen[std::size_t(n)];
          row = true;
        }
      }
      pages += row;
      headed += row && head;
    }
    for (int n = 1; n <= words; ++n) EXPECT_EQ(seen[std::size_t(n)], 1) << what << ": w" << n;
    EXPECT_EQ(pages, c.pages) << what;
    EXPECT_EQ(headed, pages) << what;  // the header row on every page the row runs onto
  }
}

}  // namespace
}  // namespace kv
