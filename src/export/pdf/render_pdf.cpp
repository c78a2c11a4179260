#include "export/pdf/render_pdf.hpp"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <variant>

#include "export/pdf/logo_image.hpp"
#include "export/pdf/pdf_fonts.hpp"
#include "export/pdf/render_model.hpp"

namespace kv {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kBodySize = 8.5;
constexpr double kCellX = 4, kCellY = 3;  // cell insets
// Pango takes more than linear time over one long paragraph (a word wider than
// its line the most: each of its lines costs what the rest of the word does),
// so a longer text is laid out in pieces of whole lines of about this many
// bytes, one after the other.
constexpr std::size_t kPieceBytes = 512;

struct Rgb {
  double r, g, b;
};
constexpr Rgb rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }
constexpr Rgb grey(int v) { return rgb(v, v, v); }
constexpr Rgb kBrand = rgb(0x4B, 0x58, 0x32);
constexpr Rgb kBodyColour = grey(20);
constexpr Rgb kHeaderFill = rgb(0xEE, 0xF0, 0xE6);

// Where a text may break into lines. No hyphen is ever added at a break.
enum class Breaks {
  Anywhere,  // between words, and inside a word wider than the line
  AtBlanks,  // only at blanks: every word (and a date, a number) stays whole
  Never,     // nowhere: the text is one token
};

struct Style {
  double size = kBodySize;
  bool bold = false;
  Rgb colour = kBodyColour;
  bool ltr_run = false;  // numbers and page numbers: left to right in any document
  Breaks breaks = Breaks::Anywhere;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Calls `word(from, to)` for the byte range of every word: a run of non-blanks.
template <class F>
void for_each_word(std::string_view text, F&& word) {
  for (std::size_t at = 0; at < text.size();) {
    if (is_blank(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !is_blank(text[end])) ++end;
    word(at, end);
    at = end;
  }
}

enum class Edge { Start, End };

constexpr double kUnbounded = 1e12;
constexpr double kLineSlack = 0.01;  // points

// A text set in a box of `width` from its left side `x`, top `y`; wrapped when longer.
struct TextOp {
  std::string text;
  Style style;
  double x, y, width;
  Edge edge;
  // Expected to fit `width` unwrapped (a cell measured so, a running text):
  // when it does, it is set unwrapped and moved to its edge, not laid out
  // again at the width.
  bool fits = false;
};
struct RuleOp {
  double x1, x2, y, width;
  Rgb colour;
};
struct FillOp {
  double x, y, w, h;
  Rgb colour;
};
using Op = std::variant<TextOp, RuleOp, FillOp>;

std::pair<double, double> paper_size(Paper paper) {
  switch (paper) {
    case Paper::A3: return {841.89, 1190.55};
    case Paper::UsLetter: return {612.0, 792.0};
    case Paper::A4: break;
  }
  return {595.28, 841.89};
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Text measuring and drawing over the private font map: one context for the
// document's direction and one left to right, each with one reused layout.
class Typesetter {
 public:
  Typesetter(PangoFontMap* map, bool rtl) : rtl_(rtl) {
    for (int i = 0; i < 2; ++i) {
      contexts_[i] = report_context(map, i == 1 || !rtl, rtl ? "ar" : "en");
      layouts_[i] = pango_layout_new(contexts_[i]);
      pango_layout_set_auto_dir(layouts_[i], FALSE);
    }
    no_hyphens_ = pango_attr_list_new();
    pango_attr_list_insert(no_hyphens_, pango_attr_insert_hyphens_new(FALSE));
  }
  ~Typesetter() {
    for (int i = 0; i < 2; ++i) {
      g_object_unref(layouts_[i]);
      g_object_unref(contexts_[i]);
    }
    pango_attr_list_unref(no_hyphens_);
    for (auto& [key, desc] : fonts_) pango_font_description_free(desc);
  }
  Typesetter(const Typesetter&) = delete;
  Typesetter& operator=(const Typesetter&) = delete;

  bool rtl() const { return rtl_; }

  // The width of the widest line, unwrapped. A long text is measured piece by
  // piece, a line longer than a piece in parts (each already wider than a page).
  double natural_width(std::string_view text, const Style& style) {
    if (summable(text)) return double(summed_width(text, style)) / PANGO_SCALE;
    double widest = 0;
    std::size_t at = 0;
    do {
      const std::size_t end = chunk_end(text, at);
      widest = std::max(widest, size_of(prepare(text.substr(at, end - at), style, -1, Edge::Start)).first);
      at = end < text.size() && text[end] == '\n' ? end + 1 : end;
    } while (at < text.size());
    return widest;
  }
  // natural_width of a table cell: a short one (a unit, a figure, a code,
  // which columns repeat) measured once per typesetter.
  double cell_width(std::string_view text, const Style& style) {
    if (text.size() > kShortCell || summable(text)) return natural_width(text, style);
    auto& known = cell_widths_[std::make_tuple(style.size, style.bold, style.ltr_run || !rtl_)];
    auto it = known.find(text);
    if (it == known.end()) it = known.emplace(std::string(text), natural_width(text, style)).first;
    return it->second;
  }
  // The width of the text's widest word (its blanks are where it may break):
  // each distinct word measured once per typesetter.
  double widest_word(std::string_view text, const Style& style) {
    auto& known = word_widths_[std::make_pair(style.size, style.bold)];
    double widest = 0;
    for_each_word(text, [&](std::size_t from, std::size_t to) {
      const std::string_view word = text.substr(from, to - from);
      auto it = known.find(word);
      if (it == known.end()) it = known.emplace(std::string(word), natural_width(word, style)).first;
      widest = std::max(widest, it->second);
    });
    return widest;
  }
  // How many lines the text takes at `width`.
  int line_count(std::string_view text, const Style& style, double width) {
    if (text.empty()) return 0;
    if (width < 0 || text.size() <= kPieceBytes) return pango_layout_get_line_count(prepare(text, style, width, Edge::Start));
    int lines = 0;
    for_each_piece(text, style, width, Edge::Start, [&](PangoLayout* layout, double piece_height, std::size_t) {
      PangoLayoutIter* it = pango_layout_get_iter(layout);
      do {
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        if (double(y0) / PANGO_SCALE >= piece_height) break;
        ++lines;
      } while (pango_layout_iter_next_line(it));
      pango_layout_iter_free(it);
      return true;
    });
    return lines;
  }
  double height(std::string_view text, const Style& style, double width) {
    if (width < 0 || text.size() <= kPieceBytes) return size_of(prepare(text, style, width, Edge::Start)).second;
    return long_text(text, style, width).height;
  }
  // The height of one line of the style (what a cell that needs no wrapping takes).
  double line_height(const Style& style) {
    const auto key = std::make_pair(style.size, style.bold);
    auto it = line_heights_.find(key);
    if (it != line_heights_.end()) return it->second;
    return line_heights_[key] = height("Ag", style, -1);
  }
  // Where each line of the text wrapped at `width` starts (a byte of the
  // text) and where it ends (its bottom, from the text's top): where a box
  // that holds the text may end between its lines.
  struct LineMark {
    std::size_t start;
    double bottom;
  };
  std::vector<LineMark> line_marks(std::string_view text, const Style& style, double width) {
    std::vector<LineMark> out;
    if (text.empty()) return out;
    auto collect = [&](PangoLayout* layout, double limit, std::size_t at, double base) {
      PangoLayoutIter* it = pango_layout_get_iter(layout);
      do {
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        if (double(y0) / PANGO_SCALE >= limit) break;
        const auto start = std::size_t(pango_layout_iter_get_line_readonly(it)->start_index);
        out.push_back({at + start, base + double(y1) / PANGO_SCALE});
      } while (pango_layout_iter_next_line(it));
      pango_layout_iter_free(it);
    };
    if (width < 0 || text.size() <= kPieceBytes) {
      collect(prepare(text, style, width, Edge::Start), kUnbounded, 0, 0);
      return out;
    }
    return long_text(text, style, width).marks;
  }
  // Draws the text from its box's top.
  void draw(cairo_t* cr, const TextOp& op) {
    cairo_set_source_rgb(cr, op.style.colour.r, op.style.colour.g, op.style.colour.b);
    if (op.text.size() <= kPieceBytes) {
      if (op.fits && op.style.breaks == Breaks::Anywhere && draw_unwrapped(cr, op)) return;
      cairo_move_to(cr, op.x, op.y);
      pango_cairo_show_layout(cr, prepare(op.text, op.style, op.width, op.edge));
      return;
    }
    double y = op.y;
    for_each_piece(op.text, op.style, op.width, op.edge, [&](PangoLayout* piece, double h, std::size_t) {
      show_lines_above(cr, piece, op.x, y, y + h);
      y += h;
      return true;
    });
  }

 private:
  // A long text laid out in pieces at a width: its height and its lines'
  // marks, from one pass. The last one is kept, since a box that runs on
  // asks for both of the same text.
  struct LongText {
    std::string text;
    double size = 0, width = 0;
    bool bold = false, ltr_run = false;
    Breaks breaks = Breaks::Anywhere;
    double height = 0;
    std::vector<LineMark> marks;
  };
  const LongText& long_text(std::string_view text, const Style& style, double width) {
    LongText& k = long_text_;
    if (k.size == style.size && k.bold == style.bold && k.ltr_run == style.ltr_run && k.breaks == style.breaks &&
        k.width == width && k.text == text) {
      return k;
    }
    k = LongText{std::string(text), style.size, width, style.bold, style.ltr_run, style.breaks, 0, {}};
    for_each_piece(text, style, width, Edge::Start, [&](PangoLayout* layout, double h, std::size_t at) {
      PangoLayoutIter* it = pango_layout_get_iter(layout);
      do {
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        if (double(y0) / PANGO_SCALE >= h) break;
        const auto start = std::size_t(pango_layout_iter_get_line_readonly(it)->start_index);
        k.marks.push_back({at + start, k.height + double(y1) / PANGO_SCALE});
      } while (pango_layout_iter_next_line(it));
      pango_layout_iter_free(it);
      k.height += h;
      return true;
    });
    return k;
  }

  // A text whose lines all fit its width: the lines a layout at that width
  // sets are its unwrapped lines, each moved by what the width leaves beside
  // the widest (the aligned edge's offset), so it is drawn from its unwrapped
  // layout moved by that much. Answers false, drawing nothing, when a line is
  // wider than the width.
  bool draw_unwrapped(cairo_t* cr, const TextOp& op) {
    PangoLayout* layout = prepare(op.text, op.style, -1, op.edge);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    const int width = int(op.width * PANGO_SCALE);
    if (w > width) return false;
    const bool right = (op.edge == Edge::Start) == rtl_;
    cairo_move_to(cr, op.x + (right ? double(width - w) / PANGO_SCALE : 0.0), op.y);
    pango_cairo_show_layout(cr, layout);
    return true;
  }
  // A left-to-right text of one piece and one line in printable ASCII: in
  // the report fonts a blank, a digit and the signs of a figure (, . - %)
  // take part in no kerning, ligature or other context, so its unwrapped
  // width is exactly the sum of its words' and blanks' widths, a word of
  // figure signs that of its characters' advances.
  bool summable(std::string_view text) const {
    if (rtl_ || text.size() > kPieceBytes) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
  }
  static bool figure_sign(char c) { return (c >= '0' && c <= '9') || c == ',' || c == '.' || c == '-' || c == '%'; }
  // The unwrapped width of a summable text in Pango units.
  int summed_width(std::string_view text, const Style& style) {
    Metrics& m = metrics_[std::make_pair(style.size, style.bold)];
    auto advance = [&](char c) {
      int& a = m.advance[static_cast<unsigned char>(c)];
      if (a < 0) a = measured(std::string_view(&c, 1), style);
      return a;
    };
    int width = 0;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = at;
      if (text[at] == ' ') {
        while (end < text.size() && text[end] == ' ') ++end;
        width += int(end - at) * advance(' ');
      } else {
        bool figure = true;
        while (end < text.size() && text[end] != ' ') figure = figure_sign(text[end++]) && figure;
        const std::string_view word = text.substr(at, end - at);
        if (figure) {
          for (char c : word) width += advance(c);
        } else {
          auto it = m.words.find(word);
          if (it == m.words.end()) it = m.words.emplace(std::string(word), measured(word, style)).first;
          width += it->second;
        }
      }
      at = end;
    }
    return width;
  }
  // The unwrapped width of one line of text laid out, in Pango units.
  int measured(std::string_view text, const Style& style) {
    int w = 0, h = 0;
    pango_layout_get_size(prepare(text, style, -1, Edge::Start), &w, &h);
    return w;
  }
  static std::pair<double, double> size_of(PangoLayout* layout) {
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return {double(w) / PANGO_SCALE, double(h) / PANGO_SCALE};
  }
  // The lines of a layout set at (x, top) that start above `bottom`.
  static void show_lines_above(cairo_t* cr, PangoLayout* layout, double x, double top, double bottom) {
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
      int y0 = 0, y1 = 0;
      pango_layout_iter_get_line_yrange(it, &y0, &y1);
      if (top + double(y0) / PANGO_SCALE >= bottom) break;
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      cairo_move_to(cr, x + double(logical.x) / PANGO_SCALE, top + double(pango_layout_iter_get_baseline(it)) / PANGO_SCALE);
      pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
  }
  // Where the chunk from `at` ends: at the last line break within kPieceBytes,
  // else at the last character boundary there (the text's end when it is nearer).
  static std::size_t chunk_end(std::string_view text, std::size_t at) {
    if (text.size() - at <= kPieceBytes) return text.size();
    const std::size_t newline = text.rfind('\n', at + kPieceBytes - 1);
    if (newline != std::string_view::npos && newline >= at) return newline;
    std::size_t end = at + kPieceBytes;
    while (end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
  }
  // Calls `piece(layout, height, at)` for the pieces (the one from byte `at`) that together are the text as
  // one layout wrapped at `width` would set it: the lines of `layout` within
  // `height` belong to the piece (a line below it is set again by the next).
  // A piece ends at a line break of the text, or before the last line of a
  // layout of the next kPieceBytes (more when they make one line), which the
  // text after them could change. Stops when `piece` answers false.
  template <class F>
  void for_each_piece(std::string_view text, const Style& style, double width, Edge edge, F&& piece) {
    std::size_t at = 0;
    while (true) {
      std::size_t end = chunk_end(text, at);
      if (end == text.size() || text[end] == '\n') {
        // The paragraph ends inside the chunk: its lines are whole.
        const bool crlf = end < text.size() && end > at && text[end - 1] == '\r';
        const std::size_t kept = crlf ? end - 1 : end;
        PangoLayout* layout = prepare(text.substr(at, kept - at), style, width, edge);
        if (!piece(layout, size_of(layout).second, at) || end == text.size()) return;
        at = end + 1;  // after a final line break the text ends with an empty line, as in one layout
        continue;
      }
      for (std::size_t window = kPieceBytes;; window *= 2) {
        PangoLayout* layout = prepare(text.substr(at, end - at), style, width, edge);
        const int lines = pango_layout_get_line_count(layout);
        if (lines >= 2 || end == text.size()) {
          if (lines < 2) return void(piece(layout, size_of(layout).second, at));
          PangoLayoutIter* it = pango_layout_get_iter(layout);
          for (int i = 1; i < lines; ++i) pango_layout_iter_next_line(it);
          int y0 = 0, y1 = 0;
          pango_layout_iter_get_line_yrange(it, &y0, &y1);
          const std::size_t last = std::size_t(pango_layout_iter_get_line_readonly(it)->start_index);
          pango_layout_iter_free(it);
          if (!piece(layout, double(y0) / PANGO_SCALE, at)) return;
          at += last;
          break;
        }
        end = std::min(text.size(), at + 2 * window);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      }
    }
  }

  PangoFontDescription* font(const Style& style) {
    const auto key = std::make_pair(style.size, style.bold);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    PangoFontDescription* desc = report_font(style.size, style.bold);
    return fonts_[key] = desc;
  }
  PangoLayout* prepare(std::string_view text, const Style& style, double width, Edge edge) {
    const int i = style.ltr_run || !rtl_ ? 1 : 0;
    PangoLayout* layout = layouts_[i];
    pango_layout_set_font_description(layout, font(style));
    pango_layout_set_text(layout, text.data(), int(text.size()));
    pango_layout_set_width(layout, width < 0 ? -1 : int(width * PANGO_SCALE));
    const bool kept = width >= 0 && style.breaks != Breaks::Anywhere;
    pango_layout_set_wrap(layout, kept ? PANGO_WRAP_WORD : PANGO_WRAP_WORD_CHAR);
    if (width < 0) {
      // Unwrapped, a text has no line to break and no hyphen to leave out.
      pango_layout_set_attributes(layout, nullptr);
    } else if (!kept) {
      pango_layout_set_attributes(layout, no_hyphens_);
    } else {
      // The words (or the whole text) as spans that may not break inside.
      PangoAttrList* attrs = pango_attr_list_copy(no_hyphens_);
      auto keep = [&](std::size_t from, std::size_t to) {
        PangoAttribute* whole = pango_attr_allow_breaks_new(FALSE);
        whole->start_index = guint(from);
        whole->end_index = guint(to);
        pango_attr_list_insert(attrs, whole);
      };
      if (style.breaks == Breaks::Never) {
        keep(0, text.size());
      } else {
        for_each_word(text, keep);
      }
      pango_layout_set_attributes(layout, attrs);
      pango_attr_list_unref(attrs);
    }
    // The start edge is the right one in a right-to-left document.
    const bool right = (edge == Edge::Start) == rtl_;
    pango_layout_set_alignment(layout, right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
    return layout;
  }

  bool rtl_;
  PangoContext* contexts_[2] = {nullptr, nullptr};
  PangoLayout* layouts_[2] = {nullptr, nullptr};
  PangoAttrList* no_hyphens_ = nullptr;
  std::map<std::pair<double, bool>, PangoFontDescription*> fonts_;
  std::map<std::pair<double, bool>, double> line_heights_;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::map<std::pair<double, bool>, std::unordered_map<std::string, double, Hash, std::equal_to<>>> word_widths_;
  struct Metrics {
    Metrics() { std::fill(std::begin(advance), std::end(advance), -1); }
    int advance[128];  // of each ASCII character alone, -1 until measured
    std::unordered_map<std::string, int, Hash, std::equal_to<>> words;
  };
  std::map<std::pair<double, bool>, Metrics> metrics_;
  LongText long_text_;
  static constexpr std::size_t kShortCell = 32;
  std::map<std::tuple<double, bool, bool>, std::unordered_map<std::string, double, Hash, std::equal_to<>>> cell_widths_;
};

// Lays the body out onto pages: a cursor that moves down and starts a new page
// when what comes next does not fit.
class Flow {
 public:
  Flow(Typesetter& type, double x0, double x1, double top, double bottom)
      : type_(type), x0_(x0), x1_(x1), top_(top), bottom_(bottom), y_(top) {
    pages_.emplace_back();
  }

  double width() const { return x1_ - x0_; }
  double left() const { return x0_; }
  double right() const { return x1_; }
  double y() const { return y_; }
  void space(double points) { y_ += points; }
  Typesetter& type() { return type_; }

  // Starts a new page unless `height` fits below the cursor (or the page is still empty).
  bool ensure(double height) {
    if (y_ + height <= bottom_ || y_ <= top_) return false;
    pages_.emplace_back();
    y_ = top_;
    return true;
  }
  void put(Op op) { pages_.back().push_back(std::move(op)); }
  // The height a page offers.
  double page_room() const { return bottom_ - top_; }
  void new_page() {
    pages_.emplace_back();
    y_ = top_;
  }

  // A text of a box that runs on over pages: the op (its `y` is set where
  // each stretch is placed) and where its lines start and end.
  struct RunOnText {
    TextOp op;
    std::vector<Typesetter::LineMark> lines;
  };
  // Places texts side by side in a box, `pad` above and below them, that is
  // taller than the page can hold: from the cursor on, each page takes the
  // lines of each text that end above its bottom (on a page with none, the
  // next page takes them), each stretch set as a text of its own, until every
  // line is placed. `stretch(top, height)` adds what goes with each page's
  // part of the box (its rule), and `turned()` what a page the box runs onto
  // starts with (a table's header row).
  // The text of lines [first, last) of a text that runs on. A text set from
  // its start edge has its lines as paragraphs of their own, the blanks they
  // end with (where they broke) left out: set so, each is the line it was and
  // none needs breaking again.
  static std::string stretch_text(const RunOnText& t, std::size_t first, std::size_t last) {
    const std::string& text = t.op.text;
    auto start = [&](std::size_t k) { return k < t.lines.size() ? t.lines[k].start : text.size(); };
    if (t.op.edge != Edge::Start) return text.substr(start(first), start(last) - start(first));
    std::string out;
    out.reserve(start(last) - start(first) + (last - first));
    for (std::size_t k = first; k < last; ++k) {
      std::string_view line = std::string_view(text).substr(start(k), start(k + 1) - start(k));
      const bool ends_paragraph = !line.empty() && line.back() == '\n';
      if (!ends_paragraph && k + 1 < last) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
      }
      out.append(line);
      if (!ends_paragraph && k + 1 < last) out += '\n';
    }
    return out;
  }

  template <class Stretch, class Turned>
  void run_on(std::vector<RunOnText>& texts, double pad, Stretch&& stretch, Turned&& turned) {
    const std::size_t n = texts.size();
    std::vector<std::size_t> next(n, 0);  // each text's first line not yet placed
    auto placed = [&](std::size_t i, std::size_t k) { return k == 0 ? 0.0 : texts[i].lines[k - 1].bottom; };
    auto start = [&](std::size_t i, std::size_t k) {
      return k < texts[i].lines.size() ? texts[i].lines[k].start : texts[i].op.text.size();
    };
    while (true) {
      const double room = bottom_ - y_ - 2 * pad;
      std::vector<std::size_t> upto(next);
      double taken = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const auto& lines = texts[i].lines;
        const double from = placed(i, next[i]);
        while (upto[i] < lines.size() && lines[upto[i]].bottom - from <= room + kLineSlack) ++upto[i];
        taken = std::max(taken, placed(i, upto[i]) - from);
      }
      if (taken <= 0) {
        if (y_ > top_) {
          new_page();
          turned();
          continue;
        }
        // A line taller than a whole page: it is placed, cut by the page's edge.
        for (std::size_t i = 0; i < n; ++i) {
          if (upto[i] < texts[i].lines.size()) {
            ++upto[i];
            taken = std::max(taken, placed(i, upto[i]) - placed(i, next[i]));
          }
        }
      }
      bool left = false;
      for (std::size_t i = 0; i < n; ++i) {
        if (upto[i] > next[i]) {
          const TextOp& whole = texts[i].op;
          put(TextOp{stretch_text(texts[i], next[i], upto[i]), whole.style, whole.x, y_ + pad, whole.width,
                     whole.edge});
        }
        next[i] = upto[i];
        left = left || next[i] < texts[i].lines.size();
      }
      stretch(y_, taken + 2 * pad);
      y_ += taken + 2 * pad;
      if (!left) return;
      new_page();
      turned();
    }
  }

  // A paragraph over the whole width; one taller than a page runs on.
  void paragraph(const std::string& text, const Style& style, Edge edge = Edge::Start) {
    const double h = type_.height(text, style, width());
    if (h > page_room()) {
      std::vector<RunOnText> texts{{TextOp{text, style, x0_, 0, width(), edge}, type_.line_marks(text, style, width())}};
      run_on(texts, 0, [](double, double) {}, [] {});
      return;
    }
    ensure(h);
    put(TextOp{text, style, x0_, y_, width(), edge});
    y_ += h;
  }

  std::vector<std::vector<Op>> take_pages() { return std::move(pages_); }

  std::vector<TableLayout>* tables = nullptr;  // when set, each table's widths and line counts go there

 private:
  Typesetter& type_;
  double x0_, x1_, top_, bottom_, y_;
  std::vector<std::vector<Op>> pages_;
};

void lay_out_fields(Flow& flow, const ReportFields& fields) {
  Typesetter& type = flow.type();
  const Style label_style{.colour = grey(70)};
  const Style value_style{};
  double label_width = 0;
  for (const auto& [label, value] : fields.pairs) {
    label_width = std::max(label_width, type.natural_width(label, label_style));
  }
  label_width = std::min(label_width + 1, flow.width() * 0.4);
  const double gap = 10;
  const double value_width = std::max(flow.width() - label_width - gap, 1.0);
  const bool rtl = type.rtl();
  const double label_x = rtl ? flow.right() - label_width : flow.left();
  const double value_x = rtl ? flow.left() : flow.left() + label_width + gap;
  for (const auto& [label, value] : fields.pairs) {
    const double h = std::max(type.height(label, label_style, label_width), type.height(value, value_style, value_width));
    if (h > flow.page_room()) {
      std::vector<Flow::RunOnText> texts{
          {TextOp{label, label_style, label_x, 0, label_width, Edge::Start}, type.line_marks(label, label_style, label_width)},
          {TextOp{value, value_style, value_x, 0, value_width, Edge::Start}, type.line_marks(value, value_style, value_width)}};
      flow.run_on(texts, 0, [](double, double) {}, [] {});
      flow.space(4);
      continue;
    }
    flow.ensure(h);
    flow.put(TextOp{label, label_style, label_x, flow.y(), label_width, Edge::Start});
    flow.put(TextOp{value, value_style, value_x, flow.y(), value_width, Edge::Start});
    flow.space(h + 4);
  }
  flow.space(4);
}

// The widths of a table's columns, from their content. A column's natural
// width is that of its widest cell, its least that of its widest token that
// may not break (a number or date cell whole, the header's and the texts'
// words). When the natural widths fit, the fill column takes what is left.
// Otherwise, when the least widths fit, the columns that need no more than a
// common width keep their natural widths and the others (the texts that wrap)
// share the rest, none below its least; when even they do not, the numbers and
// dates keep theirs and the widest texts (and the columns without a value) are
// cut to a common width (not below 36 pt while the table fits so), where their
// too-wide words break inside. A fit is crowded when a number or date would break, or a text's word
// of ordinary length (up to kWordCap): the table's font then steps down.
struct ColumnFit {
  std::vector<double> widths;
  std::vector<bool> whole_words;  // the column is at least its least width
  bool crowded = false;
};

constexpr double kWordCap = 80;  // points: a longer word may break rather than shrink the table
constexpr double kSmallestSize = 4;

// The level at which `sum(level)`, rising with it, reaches `target`.
template <class F>
double level_for(double target, double top, F&& sum) {
  double lo = 0, hi = top;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (sum(mid) < target ? lo : hi) = mid;
  }
  return lo;
}

template <class Least>
ColumnFit column_widths(double avail, double inset, const RenderTable& t,
                        const std::vector<std::vector<double>>& natural, const std::vector<bool>& empty, Least&& least) {
  const std::size_t n = t.columns.size();
  const double kPad = 2 * inset + 1;
  ColumnFit fit{std::vector<double>(n, 0), std::vector<bool>(n, true)};
  std::vector<double>& widths = fit.widths;
  double sum = 0, top = 0;
  for (std::size_t c = 0; c < n; ++c) {
    double w = 0;
    for (const auto& row : natural) w = std::max(w, row[c]);
    widths[c] = w + kPad;
    sum += widths[c];
    top = std::max(top, widths[c]);
  }
  if (sum <= avail) {
    for (std::size_t c = 0; c < n; ++c) {
      if (t.fill[c]) widths[c] += avail - sum;
    }
    return fit;
  }
  const std::vector<double> full = widths;
  std::vector<double> low(n);
  double low_sum = 0, fixed = 0;
  bool texts = false;
  // A figure column holds a number or date; a column without a value is cut like a text.
  auto figure = [&](std::size_t c) { return t.unbroken[c] && !empty[c]; };
  for (std::size_t c = 0; c < n; ++c) {
    low[c] = std::min(least(c) + kPad, full[c]);
    low_sum += low[c];
    if (figure(c)) {
      fixed += low[c];
    } else {
      texts = true;
    }
  }
  if (low_sum <= avail) {
    auto at = [&](std::size_t c, double level) { return std::max(low[c], std::min(full[c], level)); };
    const double level = level_for(avail, top, [&](double l) {
      double s = 0;
      for (std::size_t c = 0; c < n; ++c) s += at(c, l);
      return s;
    });
    for (std::size_t c = 0; c < n; ++c) widths[c] = at(c, level);
    return fit;
  }
  constexpr double kNarrowest = 36;
  // Only the texts are cut while the numbers and dates leave them room; else every column.
  const bool texts_only = texts && avail - fixed >= kNarrowest;
  auto cut = [&](std::size_t c) { return !texts_only || !figure(c); };
  const double target = texts_only ? avail - fixed : avail;
  auto cut_sum = [&](double l) {
    double s = 0;
    for (std::size_t c = 0; c < n; ++c) s += cut(c) ? std::min(low[c], l) : 0;
    return s;
  };
  // Not below 36 pt while the table still fits the page so.
  const double fitting = level_for(target, top, cut_sum);
  const double level = cut_sum(kNarrowest) <= target ? std::max(kNarrowest, fitting) : fitting;
  double total = 0;
  for (std::size_t c = 0; c < n; ++c) {
    widths[c] = cut(c) ? std::min(low[c], level) : low[c];
    fit.whole_words[c] = widths[c] >= low[c];
    total += widths[c];
    const double needed = figure(c) ? low[c] : empty[c] ? 0 : std::min(low[c], kWordCap + kPad);
    fit.crowded = fit.crowded || widths[c] < needed - kLineSlack;
  }
  fit.crowded = fit.crowded || total > avail + kLineSlack;
  return fit;
}

void lay_out_table(Flow& flow, const RenderTable& t) {
  const std::size_t n = t.columns.size();
  if (n == 0) return;
  Typesetter& type = flow.type();
  const bool rtl = type.rtl();
  std::vector<bool> strong(t.rows.size(), false);
  for (std::int32_t i : t.strong) {
    if (i >= 0 && std::size_t(i) < strong.size()) strong[std::size_t(i)] = true;
  }
  // Every printed row (header, body, total) with its cells limited to the columns.
  struct Line {
    const ReportRow* cells;  // null for the header row
    bool bold;
  };
  std::vector<Line> lines;
  lines.reserve(t.rows.size() + 2);
  lines.push_back({nullptr, true});
  for (std::size_t r = 0; r < t.rows.size(); ++r) lines.push_back({&t.rows[r], strong[r]});
  if (t.total) lines.push_back({&*t.total, true});
  auto text_of = [&](const Line& line, std::size_t c) -> std::string_view {
    if (!line.cells) return t.columns[c];
    return c < line.cells->size() ? std::string_view((*line.cells)[c]) : std::string_view();
  };
  // A column none of whose body or total cells holds a value.
  std::vector<bool> empty(n, true);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    for (std::size_t c = 0; c < n; ++c) empty[c] = empty[c] && text_of(lines[i], c).empty();
  }
  // The table's font size: the body's, stepped down while its figures do not
  // fit, the cells' side insets with it.
  double size = kBodySize;
  double inset = kCellX;
  auto style_of = [&](const Line& line, std::size_t c) {
    return Style{.size = size, .bold = line.bold, .ltr_run = line.cells && t.end_aligned[c]};
  };
  // A number or date cell is one token; a text and a header label break at blanks.
  auto one_token = [&](const Line& line, std::size_t c) { return line.cells && t.unbroken[c]; };

  std::vector<std::vector<double>> natural;
  ColumnFit fit;
  while (true) {
    natural.clear();
    natural.reserve(lines.size());
    for (const Line& line : lines) {
      std::vector<double> w(n, 0);
      for (std::size_t c = 0; c < n; ++c) {
        const std::string_view text = text_of(line, c);
        if (!text.empty()) w[c] = type.cell_width(text, style_of(line, c));
      }
      natural.push_back(std::move(w));
    }
    // A column's widest token: its cells taken widest first, until one is no
    // wider than the widest token found (none of the rest can hold a wider one).
    auto least = [&](std::size_t c) {
      std::vector<std::size_t> order(lines.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return natural[a][c] > natural[b][c]; });
      double widest = 0;
      for (std::size_t i : order) {
        if (natural[i][c] <= widest) break;
        const std::string_view text = text_of(lines[i], c);
        const bool blanks = std::find_if(text.begin(), text.end(), is_blank) != text.end();
        widest = std::max(widest, one_token(lines[i], c) || !blanks ? natural[i][c]
                                                                    : type.widest_word(text, style_of(lines[i], c)));
      }
      return widest;
    };
    fit = column_widths(flow.width(), inset, t, natural, empty, least);
    if (!fit.crowded || size <= kSmallestSize) break;
    size -= 0.5;
    inset = kCellX * size / kBodySize;
  }
  const std::vector<double>& widths = fit.widths;
  std::vector<double> xs(n);
  double at = 0;
  for (std::size_t c = 0; c < n; ++c) {
    xs[c] = rtl ? flow.right() - at - widths[c] : flow.left() + at;
    at += widths[c];
  }
  const double table_left = rtl ? flow.right() - at : flow.left();
  const double table_right = table_left + at;

  // The style a cell is set in: one that fits its width stays one line; one
  // that wraps keeps its words (or itself) whole when its column allows.
  auto set_style = [&](std::size_t i, std::size_t c) {
    Style style = style_of(lines[i], c);
    if (natural[i][c] > widths[c] - 2 * inset && fit.whole_words[c]) {
      style.breaks = one_token(lines[i], c) ? Breaks::Never : Breaks::AtBlanks;
    }
    return style;
  };
  auto row_height = [&](std::size_t i) {
    double h = 0;
    for (std::size_t c = 0; c < n; ++c) {
      const Style style = set_style(i, c);
      const double inner = widths[c] - 2 * inset;
      h = std::max(h, natural[i][c] <= inner ? type.line_height(style) : type.height(text_of(lines[i], c), style, inner));
    }
    return h + 2 * kCellY;
  };
  if (flow.tables) {
    TableLayout& out = flow.tables->emplace_back();
    out.widths = widths;
    out.size = size;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto& counts = out.lines.emplace_back();
      for (std::size_t c = 0; c < n; ++c) {
        counts.push_back(type.line_count(text_of(lines[i], c), set_style(i, c), widths[c] - 2 * inset));
      }
    }
  }
  auto edge_of = [&](std::size_t c) { return t.end_aligned[c] ? Edge::End : Edge::Start; };
  auto rule_under = [&](const Line& line, double y) {
    flow.put(RuleOp{table_left, table_right, y, line.cells ? 0.2 : 0.6, line.cells ? grey(200) : kBrand});
  };
  auto put_row = [&](std::size_t i, double h) {
    const Line& line = lines[i];
    const double y = flow.y();
    if (!line.cells) flow.put(FillOp{table_left, y, table_right - table_left, h, kHeaderFill});
    for (std::size_t c = 0; c < n; ++c) {
      const std::string_view text = text_of(line, c);
      if (text.empty()) continue;
      const double inner = widths[c] - 2 * inset;
      flow.put(TextOp{std::string(text), set_style(i, c), xs[c] + inset, y + kCellY, inner, edge_of(c),
                      natural[i][c] <= inner});
    }
    rule_under(line, y + h);
    flow.space(h);
  };

  const double head_height = row_height(0);
  // A body row taller than a page under the header runs on: its cells split
  // between their lines, the header repeated on every page it reaches.
  const double room = flow.page_room() - head_height;
  auto run_on_row = [&](std::size_t i) {
    std::vector<Flow::RunOnText> texts;
    for (std::size_t c = 0; c < n; ++c) {
      const std::string_view text = text_of(lines[i], c);
      if (text.empty()) continue;
      const Style style = set_style(i, c);
      const double inner = widths[c] - 2 * inset;
      texts.push_back({TextOp{std::string(text), style, xs[c] + inset, 0, inner, edge_of(c)},
                       type.line_marks(text, style, inner)});
    }
    flow.run_on(texts, kCellY, [&](double top, double h) { rule_under(lines[i], top + h); },
                [&] { put_row(0, head_height); });
  };
  const double first = lines.size() < 2 ? 0 : row_height(1);
  // The header starts a page with the first row, or with a line of it when the row runs on.
  flow.ensure(head_height + (first <= room ? first : type.line_height(style_of(lines[1], 0)) + 2 * kCellY));
  put_row(0, head_height);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const double h = i == 1 ? first : row_height(i);
    if (h > room) {
      run_on_row(i);
      continue;
    }
    // The header row repeats on every page; the first row was placed with it.
    if (i > 1 && flow.ensure(h)) put_row(0, head_height);
    put_row(i, h);
  }
  flow.space(4);
}

struct BlockLayout {
  Flow& flow;
  void operator()(const ReportHeading& b) const {
    flow.space(4);
    flow.paragraph(b.text, Style{.size = 10.5, .bold = true, .colour = kBrand});
    flow.space(2);
  }
  void operator()(const ReportText& b) const { flow.paragraph(b.text, Style{}); }
  void operator()(const ReportFields& b) const { lay_out_fields(flow, b); }
  void operator()(const RenderTable& b) const { lay_out_table(flow, b); }
};

void draw_ops(cairo_t* cr, Typesetter& type, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    if (const auto* text = std::get_if<TextOp>(&op)) {
      type.draw(cr, *text);
    } else if (const auto* rule = std::get_if<RuleOp>(&op)) {
      cairo_set_source_rgb(cr, rule->colour.r, rule->colour.g, rule->colour.b);
      cairo_set_line_width(cr, rule->width);
      cairo_move_to(cr, rule->x1, rule->y);
      cairo_line_to(cr, rule->x2, rule->y);
      cairo_stroke(cr);
    } else if (const auto* fill = std::get_if<FillOp>(&op)) {
      cairo_set_source_rgb(cr, fill->colour.r, fill->colour.g, fill->colour.b);
      cairo_rectangle(cr, fill->x, fill->y, fill->w, fill->h);
      cairo_fill(cr);
    }
  }
}

// The texts of a right-to-left document as it sets them, with their
// left-to-right stretches embedded; the number cells are set left to right.
void embed_ltr_runs_of(RenderModel& m) {
  auto embed = [](std::string& text) { text = embed_ltr_runs(text); };
  for (std::string* text : {&m.title, &m.subtitle, &m.page.company, &m.page.header, &m.page.footer}) embed(*text);
  for (RenderBlock& block : m.blocks) {
    if (auto* heading = std::get_if<ReportHeading>(&block)) {
      embed(heading->text);
    } else if (auto* text = std::get_if<ReportText>(&block)) {
      embed(text->text);
    } else if (auto* fields = std::get_if<ReportFields>(&block)) {
      for (auto& [label, value] : fields->pairs) {
        embed(label);
        embed(value);
      }
    } else if (auto* table = std::get_if<RenderTable>(&block)) {
      for (std::string& label : table->columns) embed(label);
      auto row = [&](ReportRow& cells) {
        for (std::size_t c = 0; c < cells.size() && c < table->end_aligned.size(); ++c) {
          if (!table->end_aligned[c]) embed(cells[c]);
        }
      };
      for (ReportRow& cells : table->rows) row(cells);
      if (table->total) row(*table->total);
    }
  }
}

// The widest page number the footer makes room for ("N / M" up to 99,999 pages).
constexpr std::string_view kWidestPageNumber = "00000 / 00000";
// Between the two columns of a running row.
constexpr double kRunningGap = 12;

// The two columns of a running header or footer row between x0 and x1: the
// end column as wide as its text and the start column the rest when both fit
// side by side; otherwise the narrower text keeps its width (up to half the
// row) and the other wraps in what remains, or each takes half. The start
// column is at the right in a right-to-left document.
struct RunningRow {
  double start_x = 0, start_w = 0, end_x = 0, end_w = 0;
  double start_h = 0, end_h = 0;  // the texts' heights in their columns

  // A text's box in its column: its lines, as wide as the widest (within the
  // column), at the column's start or end edge.
  FrameBox start_box(Typesetter& type, std::string_view text, const Style& style, double y) const {
    const double w = std::min(type.natural_width(text, style), start_w);
    const double x = type.rtl() ? start_x + start_w - w : start_x;
    return FrameBox{x, y, text.empty() ? 0 : w, start_h};
  }
  FrameBox end_box(Typesetter& type, std::string_view text, const Style& style, double y) const {
    const double w = std::min(type.natural_width(text, style), end_w);
    const double x = type.rtl() ? end_x : end_x + end_w - w;
    return FrameBox{x, y, text.empty() ? 0 : w, end_h};
  }
};

RunningRow running_row(Typesetter& type, double x0, double x1, std::string_view start, const Style& start_style,
                       std::optional<double> start_width, std::string_view end, const Style& end_style) {
  const double room = std::max(x1 - x0 - kRunningGap, 0.0);
  const double start_natural = start_width ? *start_width : type.natural_width(start, start_style);
  const double end_natural = type.natural_width(end, end_style);
  const double half = room / 2;
  RunningRow row;
  if (start_natural + end_natural <= room) {
    row.end_w = end_natural;
  } else if (start_natural <= half) {
    row.end_w = room - start_natural;
  } else if (end_natural <= half) {
    row.end_w = end_natural;
  } else {
    row.end_w = half;
  }
  row.start_w = room - row.end_w;
  const bool rtl = type.rtl();
  row.start_x = rtl ? x1 - row.start_w : x0;
  row.end_x = rtl ? x0 : x1 - row.end_w;
  row.start_h = start.empty() ? 0 : type.height(start, start_style, row.start_w);
  row.end_h = end.empty() ? 0 : type.height(end, end_style, row.end_w);
  return row;
}

// Lays the document out and writes it as PDF; with `tables`, only lays it out
// and gives each table's widths and line counts there.
tl::expected<std::string, std::string> render(const ReportDoc& doc, const PageSetup& setup,
                                              std::vector<TableLayout>* tables, FrameLayout* frame_boxes = nullptr) {
  RenderModel model = report_render_model(doc, setup);
  if (model.rtl) embed_ltr_runs_of(model);
  std::optional<LogoImage> logo;
  if (model.logo) {
    auto loaded = LogoImage::load(*model.logo, kMaxLogoBytes);
    if (!loaded) return tl::unexpected(loaded.error());
    logo.emplace(std::move(*loaded));
  }
  auto map = report_font_map();
  if (!map) return tl::unexpected(map.error());
  Typesetter type(*map, model.rtl);

  auto [page_w, page_h] = paper_size(model.page.paper);
  if (model.page.landscape) std::swap(page_w, page_h);
  const double margin = model.page.margin_mm * kPointsPerMm;
  const double x0 = margin, x1 = page_w - margin, width = x1 - x0;

  // Running header: logo (9 mm high) or company in a column at the start,
  // header text in one at the end; running footer: footer text at the start,
  // "N / M" at the end. A long text wraps in its own column.
  const Style company_style{.bold = true, .colour = kBrand};
  const Style header_style{.size = 7.5, .colour = grey(90)};
  const Style footer_style{.size = 7, .colour = grey(90)};
  Style number_style = footer_style;
  number_style.ltr_run = true;
  const double logo_h = 9 * kPointsPerMm;
  const double logo_w = logo ? std::min(logo_h * logo->aspect(), width / 2) : 0;
  const RunningRow head = running_row(type, x0, x1, logo ? std::string() : model.page.company, company_style,
                                      logo ? std::optional<double>(logo_w) : std::nullopt, model.page.header,
                                      header_style);
  const double header_h = std::max(logo ? logo_h : head.start_h, head.end_h);
  const double header_rule = margin + header_h + 2;
  // The page number's column is as wide as the widest number it may show.
  const RunningRow foot = running_row(type, x0, x1, model.page.footer, footer_style, std::nullopt,
                                      kWidestPageNumber, number_style);
  const double footer_h = std::max(type.line_height(footer_style), foot.start_h);
  const double footer_y = page_h - margin - footer_h;
  const double footer_rule = footer_y - 3;
  const double head_start_y = margin + (header_h - (logo ? logo_h : head.start_h)) / 2;
  const double head_end_y = margin + (header_h - head.end_h) / 2;
  if (frame_boxes) {
    *frame_boxes = FrameLayout{
        .company = logo ? FrameBox{model.rtl ? x1 - logo_w : x0, head_start_y, logo_w, logo_h}
                        : head.start_box(type, model.page.company, company_style, head_start_y),
        .header = head.end_box(type, model.page.header, header_style, head_end_y),
        .footer = foot.start_box(type, model.page.footer, footer_style, footer_y),
        .page_number = foot.end_box(type, kWidestPageNumber, number_style, footer_y),
        .header_rule = header_rule,
        .footer_rule = footer_rule};
  }

  Flow flow(type, x0, x1, header_rule + 8, footer_rule - 6);
  flow.paragraph(model.title, Style{.size = 14, .bold = true, .colour = kBrand});
  if (!model.subtitle.empty()) flow.paragraph(model.subtitle, Style{.size = 10});
  flow.space(2);
  std::string meta = model.project + "  ·  " + model.date;
  if (!model.currency.empty()) meta += "  ·  " + model.currency;
  flow.paragraph(model.rtl ? embed_ltr_runs(meta) : meta, Style{.size = 8, .colour = grey(80)});
  flow.space(6);
  flow.tables = tables;
  for (const RenderBlock& block : model.blocks) std::visit(BlockLayout{flow}, block);
  const auto pages = flow.take_pages();
  if (tables || frame_boxes) return std::string();

  std::string bytes;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, page_w, page_h);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, doc.title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, model.author.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Korvata");
  cairo_t* cr = cairo_create(surface);
  const std::string count = std::to_string(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::vector<Op> frame;
    if (!logo) {
      frame.push_back(TextOp{model.page.company, company_style, head.start_x, head_start_y, head.start_w, Edge::Start,
                             true});
    }
    frame.push_back(TextOp{model.page.header, header_style, head.end_x, head_end_y, head.end_w, Edge::End, true});
    frame.push_back(RuleOp{x0, x1, header_rule, 0.4, kBrand});
    frame.push_back(RuleOp{x0, x1, footer_rule, 0.3, grey(160)});
    frame.push_back(TextOp{model.page.footer, footer_style, foot.start_x, footer_y, foot.start_w, Edge::Start, true});
    frame.push_back(TextOp{std::to_string(p + 1) + " / " + count, number_style, foot.end_x, footer_y, foot.end_w,
                           Edge::End, true});
    if (logo) logo->draw(cr, model.rtl ? x1 - logo_w : x0, head_start_y, logo_w, logo_h);
    draw_ops(cr, type, frame);
    // The body stays above the footer's rule (a row taller than the page runs on).
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, page_w, footer_rule);
    cairo_clip(cr);
    draw_ops(cr, type, pages[p]);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t written = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (drawn != CAIRO_STATUS_SUCCESS) return tl::unexpected(std::string(cairo_status_to_string(drawn)));
  if (written != CAIRO_STATUS_SUCCESS) return tl::unexpected(std::string(cairo_status_to_string(written)));
  return bytes;
}

}  // namespace

tl::expected<std::string, std::string> render_pdf(const ReportDoc& doc, const PageSetup& setup) {
  return render(doc, setup, nullptr);
}

tl::expected<FrameLayout, std::string> report_frame_layout(const ReportDoc& doc, const PageSetup& setup) {
  FrameLayout frame;
  if (auto laid = render(doc, setup, nullptr, &frame); !laid) return tl::unexpected(laid.error());
  return frame;
}

tl::expected<std::vector<TableLayout>, std::string> report_table_layouts(const ReportDoc& doc, const PageSetup& setup) {
  std::vector<TableLayout> tables;
  if (auto laid = render(doc, setup, &tables); !laid) return tl::unexpected(laid.error());
  return tables;
}

}  // namespace kv
