#pragma once
// The four fonts every PDF report is set in (Noto Sans and Noto Sans Arabic,
// regular and bold), compiled into the program. They are written once per
// process to a private folder and offered to the text layout through a font
// configuration that holds only them, so the machine's fonts never change the
// output.
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "base/embedded.hpp"

typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;

namespace kv {

// The font files as compiled in (generated).
std::span<const EmbeddedFile> embedded_fonts();

// The font map of the calling thread over the private font set, made on the
// thread's first call and kept until the thread ends; the error text when the
// fonts cannot be written or loaded.
tl::expected<PangoFontMap*, std::string> report_font_map();

// A text context over the map as reports set their text: 72 points to the
// inch, glyphs neither hinted nor rounded to whole positions, paragraphs left
// to right (`ltr`) or right to left, in the language `lang` ("en", "ar").
// The caller releases it (g_object_unref).
PangoContext* report_context(PangoFontMap* map, bool ltr, const char* lang);

// The report face at `size` points, bold or regular; the caller frees it.
PangoFontDescription* report_font(double size, bool bold);

}  // namespace kv
