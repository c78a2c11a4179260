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

struct FontSet {
  FcConfig* config = nullptr;
  std::string error;
};

// Writes the fonts to a folder only this user can read and builds the
// configuration over them alone (no system or user configuration is loaded).
FontSet make_font_set() {
  FontSet set;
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
    if (!out || !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
      FcConfigDestroy(config);
      set.error = "Cannot load the report fonts.";
      return set;
    }
  }
  set.config = config;
  return set;
}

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

tl::expected<PangoFontMap*, std::string> report_font_map() {
  const FontSet& set = font_set();
  if (!set.config) return tl::unexpected(set.error);
  thread_local ThreadFontMap local;
  if (!local.map) {
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!map) return tl::unexpected(std::string("Cannot load the report fonts."));
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), set.config);
    local.map = map;
  }
  return local.map;
}

}  // namespace kv
