/*
 * Gives report rendering its text tools from embedded fonts only, so the output does not depend on
 * what the machine has installed. The fonts are unpacked and registered once per process, each
 * thread then builds its own font map over that shared configuration, and contexts are created
 * from the map.
 */
#include "export/pdf/pdf_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace kv {

namespace {

// Either config is set or error says why not; report_font_map() tells the two apart by config.
struct FontSet {
  FcConfig* config = nullptr;
  std::string error;
};

// Writes the fonts to a folder only this user can read and builds the
// configuration over them alone (no system or user configuration is loaded).
FontSet make_font_set() {
  FontSet set;
  // mkdtemp replaces the X's in place, so the string must be writable and holds the real folder
  // name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvata-fonts-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    set.error = "Cannot prepare the report fonts.";
    return set;
  }
  const std::filesystem::path folder = pattern;
  FcConfig* config = FcConfigCreate();
  for (const EmbeddedFile& file : embedded_fonts()) {
    const std::filesystem::path path = folder / std::filesystem::path(file.path).filename();
    const std::string bytes = embedded_bytes(file);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after the close, so a failure while flushing the last bytes counts too. The files
    // stay on disk because fontconfig keeps their paths, not their contents.
    if (!out || !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
      FcConfigDestroy(config);
      set.error = "Cannot load the report fonts.";
      return set;
    }
  }
  set.config = config;
  return set;
}

// A failed attempt is remembered as well: later calls get the same error without a retry.
const FontSet& font_set() {
  static std::once_flag once;
  static FontSet set;
  std::call_once(once, [] { set = make_font_set(); });
  return set;
}

struct ThreadFontMap {
  PangoFontMap* map = nullptr;
  ~ThreadFontMap() {
    if (map) g_object_unref(map);
  }
};

}  // namespace

// The map is borrowed: it belongs to the calling thread and is released when that thread ends, so
// callers must not unref it or pass it to another thread.
tl::expected<PangoFontMap*, std::string> report_font_map() {
  const FontSet& set = font_set();
  if (!set.config) return tl::unexpected(set.error);
  thread_local ThreadFontMap local;
  if (!local.map) {
    // The FreeType kind is what makes the cast to a fontconfig-based map below valid.
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!map) return tl::unexpected(std::string("Cannot load the report fonts."));
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), set.config);
    local.map = map;
  }
  return local.map;
}

// The caller owns the context. At 72 dpi one point equals one unit, and with hinting and rounding
// off, text widths scale evenly instead of snapping to pixels.
PangoContext* report_context(PangoFontMap* map, bool ltr, const char* lang) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  PangoContext* ctx = pango_font_map_create_context(map);
  pango_cairo_context_set_resolution(ctx, 72.0);
  pango_cairo_context_set_font_options(ctx, options);
  pango_context_set_round_glyph_positions(ctx, FALSE);
  pango_context_set_base_dir(ctx, ltr ? PANGO_DIRECTION_LTR : PANGO_DIRECTION_RTL);
  pango_context_set_language(ctx, pango_language_from_string(lang));
  cairo_font_options_destroy(options);
  return ctx;
}

PangoFontDescription* report_font(double size, bool bold) {
  PangoFontDescription* desc = pango_font_description_from_string("Noto Sans, Noto Sans Arabic");
  // Pango counts in 1/1024 of a point, so 9.5 becomes 9728. The caller frees the description.
  pango_font_description_set_size(desc, int(size * PANGO_SCALE));
  pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return desc;
}

}  // namespace kv
