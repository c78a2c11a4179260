#pragma once
// Small workbook and PDF files that tests write themselves: zip packages part
// by part, plain xlsx sheets through libxlsxwriter, a one-font text PDF, and
// the independent reader (Debian's python3-openpyxl) run as a child process.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "export/zip_writer.hpp"

namespace kv::test {

// Writes a zip package with the given entries.
inline void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& parts) {
  auto zip = ZipWriter::create(path);
  ASSERT_TRUE(zip) << zip.error().message;
  for (const auto& [name, bytes] : parts) ASSERT_TRUE(zip->add(name, bytes)) << name;
  ASSERT_TRUE(zip->finish());
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A cell of a test sheet: text, number, a formula with a cached number, or a
// formula with its cached text.
struct Formula {
  std::string text;
  double cached = 0;
};
using TestCell = std::variant<std::monostate, std::string, double, Formula>;
struct TestSheet {
  std::string name;
  std::vector<std::vector<TestCell>> rows;  // from A1
  // (row, col, url, shown text): external hyperlinks.
  std::vector<std::tuple<int, int, std::string, std::string>> links = {};
};

// An xlsx file written cell by cell through libxlsxwriter.
inline void write_xlsx(const std::filesystem::path& path, const std::vector<TestSheet>& sheets) {
  lxw_workbook* wb = workbook_new(path.c_str());
  for (const auto& s : sheets) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, s.name.c_str());
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
      for (std::size_t c = 0; c < s.rows[r].size(); ++c) {
        const TestCell& cell = s.rows[r][c];
        auto row = lxw_row_t(r);
        auto col = lxw_col_t(c);
        if (auto* t = std::get_if<std::string>(&cell)) worksheet_write_string(ws, row, col, t->c_str(), nullptr);
        if (auto* d = std::get_if<double>(&cell)) worksheet_write_number(ws, row, col, *d, nullptr);
        if (auto* f = std::get_if<Formula>(&cell)) {
          worksheet_write_formula_num(ws, row, col, f->text.c_str(), nullptr, f->cached);
        }
      }
    }
    for (const auto& [r, c, url, text] : s.links) {
      worksheet_write_url_opt(ws, lxw_row_t(r), lxw_col_t(c), url.c_str(), nullptr, text.c_str(), nullptr);
    }
  }
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

// A PDF of one or more pages, each a list of text lines in Helvetica 10.
inline void write_text_pdf(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& pages) {
  std::vector<std::string> objects;
  auto escape = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  };
  std::size_t n = pages.size();
  // 1 catalog, 2 pages, 3 font, then per page: page object, content stream.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < n; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    std::string stream;
    int y = 560;
    for (const auto& line : pages[i]) {
      stream += "BT /F1 10 Tf 40 " + std::to_string(y) + " Td (" + escape(line) + ") Tj ET\n";
      y -= 14;
    }
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  write_file(path, pdf);
}

// Runs Debian's python3 (with openpyxl) on a script file written into
// `folder`, with the arguments appended; answers what it printed on stdout.
// The test fails when python exits non-zero.
inline std::string run_python(const std::filesystem::path& folder, const std::string& script,
                              const std::vector<std::string>& args) {
  auto file = folder / "check.py";
  write_file(file, script);
  std::string command = "/usr/bin/python3 '" + file.string() + "'";
  for (const auto& a : args) command += " '" + a + "'";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot start python3";
    return out;
  }
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  int rc = pclose(pipe);
  EXPECT_EQ(rc, 0) << out;
  return out;
}

// Where the committed fixtures live (tests/data beside this folder).
inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / name;
}

}  // namespace kv::test
