#pragma once
// Small workbook and PDF files that tests write themselves: zip packages part
// by part, plain xlsx sheets through libxlsxwriter, a one-font text PDF, and
// the independent reader (Debian's python3-openpyxl) run as a child process.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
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

// Recalculates every formula of a workbook as a spreadsheet would, from the
// formula texts and the plain cells alone (binary floating point, ROUND half
// away from zero on the value shown to 15 digits, a blank cell equal to ""
// and to 0), and prints the results as JSON by sheet and cell.
inline constexpr const char* kRecalculateWorkbook = R"PY(
import json, re, sys, openpyxl
from decimal import Decimal, ROUND_HALF_UP
wb = openpyxl.load_workbook(sys.argv[1])
TOKEN = re.compile(r"\s*(?:('(?:[^']|'')+'|[A-Za-z_][A-Za-z0-9_ ]*)!)?(\$?[A-Z]+\$?[0-9]+(?::\$?[A-Z]+\$?[0-9]+)?)"
                   r"|\s*([0-9]+(?:\.[0-9]+)?)|\s*(\"[^\"]*\")|\s*([A-Z]+)\(|\s*(<>|<=|>=|[-+*/=(),<>])")
def col(letters):
    n = 0
    for ch in letters: n = n * 26 + ord(ch) - 64
    return n
def cells(sheet, ref):
    parts = ref.replace("$", "").split(":")
    m = [re.match(r"([A-Z]+)([0-9]+)", p) for p in parts]
    if len(m) == 1: return value(sheet, m[0].group(1) + m[0].group(2))
    c0, r0, c1, r1 = col(m[0].group(1)), int(m[0].group(2)), col(m[1].group(1)), int(m[1].group(2))
    return [value(sheet, openpyxl.utils.get_column_letter(c) + str(r)) for r in range(r0, r1 + 1) for c in range(c0, c1 + 1)]
done = {}
def value(sheet, coord):
    key = (sheet, coord)
    if key not in done:
        v = wb[sheet][coord].value
        done[key] = evaluate(sheet, v[1:]) if isinstance(v, str) and v.startswith("=") else v
    return done[key]
def ew(op, a, b):
    if isinstance(a, list) or isinstance(b, list):
        n = len(a) if isinstance(a, list) else len(b)
        return [ew(op, a[i] if isinstance(a, list) else a, b[i] if isinstance(b, list) else b) for i in range(n)]
    if op in ("=", "<>"):
        same = ("" if a is None else a) == ("" if b is None else b)
        return same if op == "=" else not same
    a = float(a or 0); b = float(b or 0)
    if op == "<": return a < b
    if op == ">": return a > b
    if op == "<=": return a <= b
    if op == ">=": return a >= b
    if op == "+": return a + b
    if op == "-": return a - b
    return a * b if op == "*" else a / b
def excel_round(x, places):
    return float(Decimal(repr(float("%.15g" % x))).quantize(Decimal(1).scaleb(-int(places)), rounding=ROUND_HALF_UP))
def evaluate(sheet, text):
    tokens, pos = [], 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m: raise ValueError("cannot read " + text[pos:])
        pos = m.end()
        if m.group(2): tokens.append(("ref", (m.group(1) or "").strip("'").replace("''", "'") or sheet, m.group(2)))
        elif m.group(3): tokens.append(("num", float(m.group(3))))
        elif m.group(4): tokens.append(("str", m.group(4)[1:-1]))
        elif m.group(5): tokens.append(("fn", m.group(5)))
        else: tokens.append(("op", m.group(6)))
    at = [0]
    def peek(): return tokens[at[0]] if at[0] < len(tokens) else ("end", None)
    def take(): at[0] += 1; return tokens[at[0] - 1]
    def primary():
        t = take()
        if t[0] == "num" or t[0] == "str": return t[1]
        if t[0] == "ref": return cells(t[1], t[2])
        if t[0] == "op" and t[1] == "-": return ew("*", -1.0, primary())
        if t[0] == "op" and t[1] == "(":
            v = compare(); take(); return v
        args = [compare()]
        while take()[1] == ",": args.append(compare())
        if t[1] == "ROUND": return excel_round(float(args[0] or 0), args[1])
        if t[1] == "MIN": return min(float(x or 0) for x in args)
        if t[1] == "IF": return args[1] if args[0] else (args[2] if len(args) > 2 else False)
        if t[1] == "SUMPRODUCT":
            product = args[0]
            for more in args[1:]: product = ew("*", product, more)
            return sum(float(x or 0) for x in product)
        raise ValueError("function " + t[1])
    def term():
        v = primary()
        while peek() in (("op", "*"), ("op", "/")): v = ew(take()[1], v, primary())
        return v
    def expr():
        v = term()
        while peek() in (("op", "+"), ("op", "-")): v = ew(take()[1], v, term())
        return v
    def compare():
        v = expr()
        while peek()[0] == "op" and peek()[1] in ("=", "<>", "<", ">", "<=", ">="): v = ew(take()[1], v, expr())
        return v
    return compare()
out = {}
for ws in wb.worksheets:
    out[ws.title] = {c.coordinate: value(ws.title, c.coordinate) or 0 for row in ws.iter_rows() for c in row
                     if isinstance(c.value, str) and c.value.startswith("=")}
print(json.dumps(out))
)PY";

// The formulas of the workbook at `path` recalculated by the evaluator above.
inline std::string recalculated_workbook(const std::filesystem::path& folder, const std::filesystem::path& path) {
  return run_python(folder, kRecalculateWorkbook, {path.string()});
}

// The evaluator above kept running for many workbooks, so that the
// interpreter and its modules start once: each path written on a line gets
// the same JSON line a run of its own prints.
class WorkbookRecalculator {
 public:
  explicit WorkbookRecalculator(const std::filesystem::path& folder) {
    const std::filesystem::path body = folder / "recalculate.py", each = folder / "recalculate_each.py";
    write_file(body, kRecalculateWorkbook);
    write_file(each,
               "import sys\n"
               "code = compile(open(sys.argv[1]).read(), sys.argv[1], 'exec')\n"
               "for line in sys.stdin:\n"
               "    sys.argv[1:] = [line.rstrip('\\n')]\n"
               "    exec(code, {'__name__': '__main__'})\n"
               "    sys.stdout.flush()\n");
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe for python3";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    std::string python = "/usr/bin/python3", each_text = each.string(), body_text = body.string();
    char* argv[] = {python.data(), each_text.data(), body_text.data(), nullptr};
    const int spawned = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to[0]);
    close(from[1]);
    if (spawned != 0) {
      close(to[1]);
      close(from[0]);
      pid_ = -1;
      ADD_FAILURE() << "cannot start python3";
      return;
    }
    to_ = fdopen(to[1], "w");
    from_ = fdopen(from[0], "r");
  }
  WorkbookRecalculator(const WorkbookRecalculator&) = delete;
  WorkbookRecalculator& operator=(const WorkbookRecalculator&) = delete;
  ~WorkbookRecalculator() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }

  // The formulas of the workbook at `path` recalculated, as JSON by sheet and cell.
  std::string recalculate(const std::filesystem::path& path) {
    std::string out;
    if (!to_ || !from_) return out;
    std::fprintf(to_, "%s\n", path.c_str());
    std::fflush(to_);
    char* line = nullptr;
    std::size_t size = 0;
    const ssize_t got = getline(&line, &size, from_);
    if (got > 0) out.assign(line, static_cast<std::size_t>(got));
    std::free(line);
    EXPECT_GT(got, 0) << "the evaluator stopped on " << path;
    return out;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

// Where the committed fixtures live (tests/data beside this folder).
inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / name;
}

}  // namespace kv::test
