// Reports at size: the bill of quantities of a 5,000-item project (5 bills,
// headings with sub-items) built as a report document through the dispatcher
// beside a bare read of the same item rows, then typeset as PDF (pages, ms)
// beside bare cairo/pango drawing the same cells as printed in the same fonts
// on as many pages (one layout per cell, no measuring or column fitting), and
// written as the report workbook beside libxlsxwriter writing the same cells
// raw. Then the variation register of a
// project whose one variation has a title of 256 KB without a space (a row
// stored before texts were limited) and one of 32,767 characters (the longest
// a save now takes), typeset as PDF: the time must grow with the text's
// length, not its square. Prints median milliseconds of three runs.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <xlsxwriter.h>

#include "commands/reports/data.hpp"
#include "export/pdf/pdf_fonts.hpp"
#include "export/pdf/render_model.hpp"
#include "export/pdf/render_pdf.hpp"
#include "export/reports/workbook.hpp"

#include "bench_support.hpp"

namespace {

// Items are shared out by position, so with 5,000 items each bill gets 1,000 consecutive rows.
constexpr int kBills = 5;
const int kItems = kv::bench::sized(5'000, 200);
const int kRuns = kv::bench::runs(3);

// Times kRuns calls of run one by one and returns the middle value after sorting, so a single slow
// run does not shift the result. With three runs that is v[1]; an even count would give the upper
// of the two middle values. At least one run is needed, since the index is taken without an empty
// check.
template <class F>
double median_ms(F&& run) {
  std::vector<double> v;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    run();
    v.push_back(ms_since(start));
  }
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Builds the workspace with direct inserts rather than through commands, so building it costs
// little beside what is measured. The session is set only after the commit, and the dispatcher
// calls in main come after that.
bool fill(kv::AppState& state, const fs::path& path) {
  state.config_dir = path.parent_path() / "config";
  if (auto made = kv::create_workspace_file(state, path.string(), "Bench", "SA", "SAR"); !made) return false;
  auto conn = kv::workspace_connection(state);
  kv::Connection& db = **conn;
  const std::string now = kv::now_rfc3339();
  // One transaction spans all the inserts; without it SQLite would commit every row on its own,
  // which is far slower.
  auto tx = kv::Transaction::begin(db);
  kv::bench::add_admin(db, now);
  kv::bench::add_project(db, now, false);
  std::vector<std::int64_t> bills;
  for (int i = 0; i < kBills; ++i) {
    db.prepare("INSERT INTO bills (uuid, project_id, no, name, sort, created_at, updated_at) "
               "VALUES (?1, 1, ?2, ?3, ?4, ?5, ?5)")
        ->bind_all(kv::new_ulid(), std::to_string(i + 1), fmt::format("Works package {}", i + 1), i, now)
        .run();
    bills.push_back(db.last_insert_rowid());
  }
  // The fixed seed gives the same quantities, rates and units each time the program runs, so
  // timings of two runs compare like with like.
  std::mt19937_64 rng(7);
  const char* units[] = {"m3", "m2", "m", "nr", "t", "kg"};
  std::int64_t heading = 0;
  for (int i = 0; i < kItems; ++i) {
    // The multiplication has to come before the integer division, as i / kItems alone is always 0.
    // With 5,000 items, row 999 gives 4,995 / 5,000 = 0 and row 1,000 gives 1, so bill numbers
    // rise with i and stay within 0 to 4.
    const int bill = i * kBills / kItems;
    // Rows 0, 10, 20 and so on are headings. Row 0 is one, so a sub-item always has a heading to
    // point to. At 5,000 items (1,000 a bill) and at 200 (40 a bill) every bill also opens with a
    // heading, so no item hangs under a heading of another bill.
    const bool summary = i % 10 == 0;
    // A heading gets a null parent, an empty unit and zero quantity and rate; the nine rows after
    // it carry the drawn values and the heading's id as parent.
    db.prepare("INSERT INTO boq_items (uuid, project_id, bill_id, parent_id, ref, description, unit, qty_s, rate_s, "
               "sort, is_summary, created_at, updated_at) VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)")
        ->bind_all(kv::new_ulid(), bills[bill], summary ? std::optional<std::int64_t>() : heading,
                   fmt::format("{}.{}", bill + 1, i), fmt::format("Excavation type {} in material {}, depth not "
                                                                 "exceeding {} m, disposal off site", i % 10, i / 7, i % 5),
                   summary ? "" : units[rng() % 6], summary ? 0 : std::int64_t(rng() % 100'000'000),
                   summary ? 0 : std::int64_t(rng() % 50'000'000), i, summary ? 1 : 0, now)
        .run();
    // The row id must be taken before the next insert replaces it. It stays the parent until the
    // next heading.
    if (summary) heading = db.last_insert_rowid();
  }
  if (!tx || !tx->commit()) return false;
  state.set_session(kv::SessionSlot{1, false});
  return true;
}

}  // namespace

int main() {
  const fs::path dir = kv::bench::temp_folder("korvata-report-bench");
  kv::AppState state;
  if (!fill(state, dir / "Bench.kvxdb")) {
    std::fprintf(stderr, "could not build the workspace\n");
    return 1;
  }
  kv::Dispatcher dispatcher(state, kv::command_table());
  // Built once outside the timed call, so composing the arguments is not part of the figure.
  const Json args{{"projectId", 1}, {"key", "boq"}, {"params", Json::object()}};
  // A failed reply ends the program, so an early error can never show up as a fast build.
  const double build = median_ms([&] {
    if (dispatcher.call("build_report", args).status != kv::Reply::Status::Ok) std::exit(1);
  });
  // Opens, prepares, reads and closes anew in each run, so the figure includes the cost of a fresh
  // connection.
  const double bare_read = median_ms([&] {
    sqlite3* raw = nullptr;
    sqlite3_open_v2((dir / "Bench.kvxdb").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw, "SELECT ref, description, unit, qty_s, rate_s FROM boq_items WHERE project_id = 1 "
                            "ORDER BY bill_id, sort", -1, &stmt, nullptr);
    // The byte total doubles as the error check. If the open or the prepare fails, stepping does
    // not return a row, the total stays 0 and the program exits.
    std::size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) bytes += std::size_t(sqlite3_column_bytes(stmt, 1));
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
    if (bytes == 0) std::exit(1);
  });

  auto conn = kv::workspace_connection(state);
  auto session = kv::load_session(**conn, 1);
  // The document is built once here, so the PDF and workbook timings below cover only their own
  // step.
  const kv::ReportDoc doc = *kv::build_report_data(**conn, *session, 1, "boq", kv::ReportParams{});
  // Keeps the output of the last run; the page count and the printed size are taken from it.
  std::string pdf;
  const double render = median_ms([&] { pdf = *kv::render_pdf(doc, kv::PageSetup{}); });
  std::size_t pages = 0;
  // The text searched for is also the start of "/Type /Pages", the page tree node, so the
  // 12-character comparison leaves that one out of the count.
  for (auto at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1)) {
    if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
  }
  // The floor: bare cairo/pango drawing the same cells as printed, in the
  // renderer's fonts, text settings and colours, one layout per cell at its
  // column, as many rows a page as the rendering has, the header row on its
  // fill at the top of every page, a rule under every row and the running
  // header and footer; no measuring, column fitting, wrapping or pagination.
  const kv::RenderModel model = kv::report_render_model(doc, kv::PageSetup{});
  // The drawing below pairs layouts[k] with tables[k], so both lists must hold the tables in the
  // same order.
  const std::vector<kv::TableLayout> layouts = *kv::report_table_layouts(doc, kv::PageSetup{});
  std::vector<const kv::RenderTable*> tables;
  std::size_t body_rows = 0, cells = 0;
  for (const auto& block : model.blocks) {
    if (const auto* t = std::get_if<kv::RenderTable>(&block)) {
      tables.push_back(t);
      // A total row takes up space like any other and counts towards the rows per page. The cell
      // count leaves out the cells of total and header rows.
      body_rows += t->rows.size() + (t->total ? 1 : 0);
      for (const auto& row : t->rows) cells += row.size();
    }
  }
  // Rounds up, so that the rows fit on the page count of the rendering: 5,001 rows on 100 pages
  // give 5,100 / 100 = 51 a page, where rounding down would need an extra page.
  const std::size_t per_page = (body_rows + pages - 1) / pages;
  const double bare_pango = median_ms([&] {
    PangoFontMap* map = *kv::report_font_map();
    std::string bytes;
    // A4 in points, with the sides swapped for landscape. The 15 mm margin below becomes 15 * 72 /
    // 25.4, about 42.5 points.
    const double page_w = model.page.landscape ? 841.89 : 595.28, page_h = model.page.landscape ? 595.28 : 841.89;
    const double margin = 15 * 72 / 25.4;
    // Writes to memory instead of a file, so disk time stays out of the figure. The lambda
    // captures nothing, as cairo takes a plain function pointer; the target string reaches it
    // through the closure argument.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
        [](void* closure, const unsigned char* data, unsigned int length) {
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &bytes, page_w, page_h);
    cairo_t* cr = cairo_create(surface);
    PangoContext* ctx = kv::report_context(map, true, "en");
    PangoLayout* layout = pango_layout_new(ctx);
    // Collects every font description made in this run, so that one loop at the end can free them.
    std::vector<PangoFontDescription*> fonts;
    // Reuses the single layout by changing its font and text on each call. Pango draws from the
    // top left corner of the layout, so y is the top of the text and not its baseline. Empty cells
    // cost nothing.
    auto show = [&](std::string_view text, PangoFontDescription* font, double grey, double x, double y) {
      if (text.empty()) return;
      cairo_set_source_rgb(cr, grey, grey, grey);
      pango_layout_set_font_description(layout, font);
      pango_layout_set_text(layout, text.data(), int(text.size()));
      cairo_move_to(cr, x, y);
      pango_cairo_show_layout(cr, layout);
    };
    auto rule = [&](double y, double width) {
      cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
      cairo_set_line_width(cr, width);
      cairo_move_to(cr, margin, y);
      cairo_line_to(cr, page_w - margin, y);
      cairo_stroke(cr);
    };
    PangoFontDescription* company = fonts.emplace_back(kv::report_font(8.5, true));
    PangoFontDescription* header = fonts.emplace_back(kv::report_font(7.5, false));
    PangoFontDescription* footer = fonts.emplace_back(kv::report_font(7, false));
    int page = 1;
    // Draws the running header and footer of the current page. It reads page, so the counter must
    // be raised before the call.
    auto frame = [&] {
      show(model.page.company, company, 0.3, margin, margin);
      show(model.page.header, header, 0.35, page_w / 2, margin);
      rule(margin + 12, 0.4);
      show(model.page.footer, footer, 0.35, margin, page_h - margin - 9);
      show(std::to_string(page) + " / " + std::to_string(pages), footer, 0.35, page_w - margin - 20, page_h - margin - 9);
      rule(page_h - margin - 12, 0.3);
    };
    frame();
    // The row count and y carry over from one table to the next, so a new table continues on the
    // page where the last one ended.
    std::size_t on_page = 0;
    double y = margin + 20;
    for (std::size_t k = 0; k < tables.size(); ++k) {
      const kv::RenderTable& t = *tables[k];
      const kv::TableLayout& laid = layouts[k];
      PangoFontDescription* regular = fonts.emplace_back(kv::report_font(laid.size, false));
      PangoFontDescription* bold = fonts.emplace_back(kv::report_font(laid.size, true));
      // Turns the list of emphasised row indexes into one flag per row for direct lookup; indexes
      // outside the table are ignored.
      std::vector<bool> strong(t.rows.size(), false);
      for (std::int32_t i : t.strong) {
        if (i >= 0 && std::size_t(i) < strong.size()) strong[std::size_t(i)] = true;
      }
      // Draws one row 17 points high and moves y below it. The header fill is painted first,
      // because later drawing covers earlier drawing. Cells beyond the number of laid out columns
      // are dropped.
      auto row = [&](const kv::ReportRow& cells, bool heavy, bool head) {
        if (head) {
          cairo_set_source_rgb(cr, 0.93, 0.94, 0.9);
          cairo_rectangle(cr, margin, y, page_w - 2 * margin, 17);
          cairo_fill(cr);
        }
        double x = margin;
        for (std::size_t c = 0; c < cells.size() && c < laid.widths.size(); ++c) {
          show(cells[c], heavy ? bold : regular, 0.08, x + 4, y + 3);
          x += laid.widths[c];
        }
        rule(y + 17, 0.2);
        y += 17;
      };
      // Breaks the page before a row that no longer fits, not after the last one that does, so a
      // full last page is not followed by a blank one. Only body rows count towards per_page;
      // header rows do not.
      auto body_row = [&](const kv::ReportRow& cells, bool heavy) {
        if (on_page == per_page) {
          cairo_show_page(cr);
          ++page;
          frame();
          on_page = 0;
          y = margin + 20;
          row(t.columns, true, true);  // the header row starts every page
        }
        row(cells, heavy, false);
        ++on_page;
      };
      row(t.columns, true, true);
      for (std::size_t r = 0; r < t.rows.size(); ++r) body_row(t.rows[r], strong[r]);
      if (t.total) body_row(*t.total, true);
    }
    for (PangoFontDescription* font : fonts) pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(ctx);
    cairo_destroy(cr);
    // Finishing the surface emits the last page, for which cairo_show_page was not called, and
    // writes the end of the PDF. The check of bytes therefore has to come after it.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (bytes.empty()) std::exit(1);
  });
  const double workbook = median_ms([&] {
    if (!kv::export_report_workbook(doc, dir / "report.xlsx")) std::exit(1);
  });
  const double bare_xlsx = median_ms([&] {
    lxw_workbook* wb = workbook_new((dir / "bare.xlsx").c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    // Runs on across the tables, so they are stacked on one sheet without overwriting each other.
    lxw_row_t row = 0;
    for (const auto& block : doc.blocks) {
      if (const auto* t = std::get_if<kv::ReportTable>(&block)) {
        for (const auto& cells : t->rows) {
          for (std::size_t c = 0; c < cells.size(); ++c) worksheet_write_string(ws, row, lxw_col_t(c), cells[c].c_str(), nullptr);
          ++row;
        }
      }
    }
    // Libxlsxwriter writes the file at this call and frees the workbook, so it belongs inside the
    // timed part.
    workbook_close(wb);
  });
  // One unbroken title per run, in a project of its own.
  auto vo_register_ms = [&](std::size_t chars, std::size_t* pages_out) {
    const std::string now = kv::now_rfc3339();
    kv::Connection& db = **conn;
    db.prepare("DELETE FROM variations")->run();
    db.prepare("INSERT INTO variations (uuid, project_id, ref, title, date, created_at, updated_at) "
               "VALUES (?1, 1, 'VO-001', ?2, '2026-01-15', ?3, ?3)")
        ->bind_all(kv::new_ulid(), std::string(chars, 'W'), now)
        .run();
    const kv::ReportDoc vo = *kv::build_report_data(**conn, *session, 1, "vo_register", kv::ReportParams{});
    std::string out;
    const double ms = median_ms([&] { out = *kv::render_pdf(vo, kv::PageSetup{}); });
    std::size_t n = 0;
    for (auto at = out.find("/Type /Page"); at != std::string::npos; at = out.find("/Type /Page", at + 1)) {
      if (out.compare(at, 12, "/Type /Pages") != 0) ++n;
    }
    *pages_out = n;
    return ms;
  };
  std::size_t long_pages = 0, cell_pages = 0;
  const double cell_title = vo_register_ms(32'767, &cell_pages);
  // At full size this title is 262,144 characters, about 8 times the 32,767 above. Time that grows
  // with the length should rise about 8 times, and time that grows with the square about 64 times.
  const double long_title = vo_register_ms(kv::bench::sized(256 * 1024, 40 * 1024), &long_pages);

  std::printf("report bench: %d items in %d bills, median of %d runs\n", kItems, kBills, kRuns);
  std::printf("  build_report (boq) through the dispatcher: %8.1f ms   (bare read of the rows: %.1f ms)\n", build, bare_read);
  std::printf("  render_pdf:                                %8.1f ms, %zu pages, %zu bytes   (bare cairo/pango drawing its %zu cells: %.1f ms)\n",
              render, pages, pdf.size(), cells, bare_pango);
  std::printf("  export_report_workbook:                    %8.1f ms   (bare libxlsxwriter: %.1f ms)\n", workbook, bare_xlsx);
  std::printf("  render_pdf (vo_register), unbroken title of 32,767 chars: %8.1f ms, %zu pages\n", cell_title, cell_pages);
  std::printf("  render_pdf (vo_register), unbroken title of 256 KB:       %8.1f ms, %zu pages\n", long_title, long_pages);
  std::error_code ec;
  // With the error code argument a failed removal does not throw, so the results already printed
  // still end in a normal exit.
  fs::remove_all(dir, ec);
  return 0;
}
