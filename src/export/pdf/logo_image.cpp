/*
 * Turns a logo file into something cairo can draw: an SVG stays a parsed document and is rendered
 * as vectors, while the other kinds are decoded into one bitmap. Loading goes from the extension
 * through a size-limited read to the decoder that the extension selects, and each failure comes
 * back as a message for the user. Afterwards draw() and aspect() work from the loaded data alone
 * and never touch the file again.
 */
#include "export/pdf/logo_image.hpp"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <fstream>
#include <system_error>
#include <vector>

namespace kv {

namespace {

constexpr std::string_view kWrongKind = "The logo must be a PNG, JPG, GIF or SVG image.";
constexpr std::string_view kUnreadable = "The logo is not a readable image.";
// Compared with ">", so 5000 x 5000 pixels, exactly 25,000,000, still passes. It applies to
// bitmaps only, as an SVG has no pixels to decode.
constexpr long long kMaxPixels = 25'000'000;  // a picture larger than this is no page-header logo

tl::expected<std::string, std::string> read_bounded(const std::string& path, std::size_t max_bytes) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return tl::unexpected("Cannot read the logo: " + ec.message());
  if (size > max_bytes) return tl::unexpected(std::string("Cannot read the logo: the file is too large."));
  std::ifstream in(path, std::ios::binary);
  if (!in) return tl::unexpected("Cannot read the logo: " + std::generic_category().message(errno));
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A file that grew meanwhile is read only up to its size when measured.
  if (static_cast<std::size_t>(in.gcount()) != size) return tl::unexpected(std::string("Cannot read the logo: the file changed while it was read."));
  return bytes;
}

// Copies the pixels into a new surface that the caller owns, so the pixbuf may go afterwards.
// Cairo wants each colour premultiplied by alpha in one 32-bit word. Adding 127 rounds to nearest:
// colour 201 at alpha 128 gives 25728 + 127 = 25855, and 25855 / 255 = 101, where plain division
// would give 100.
cairo_surface_t* surface_of(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* out = cairo_image_surface_get_data(surface);
  const int out_stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    // Rows are found through each image's own stride, because either side may pad its rows beyond
    // width times channels.
    const guchar* p = pixels + std::size_t(y) * stride;
    auto* q = reinterpret_cast<std::uint32_t*>(out + std::size_t(y) * out_stride);
    for (int x = 0; x < w; ++x, p += channels) {
      const std::uint32_t a = alpha ? p[3] : 255;
      auto pre = [a](guchar c) { return std::uint32_t((c * a + 127) / 255); };
      q[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Runs once the decoder knows the picture's dimensions and only raises the flag; the loop in
// load() then stops feeding data. The product is widened first so that it cannot overflow an int.
void on_size(GdkPixbufLoader*, int width, int height, gpointer data) {
  if (static_cast<long long>(width) * height > kMaxPixels) *static_cast<bool*>(data) = true;
}

}  // namespace

// After a successful load exactly one of bitmap and svg is set, and draw() chooses by svg. The
// size of 1 x 1 remains for an SVG without a usable size of its own, which makes its aspect 1.
struct LogoImage::Impl {
  cairo_surface_t* bitmap = nullptr;
  RsvgHandle* svg = nullptr;
  double width = 1, height = 1;
  ~Impl() {
    if (bitmap) cairo_surface_destroy(bitmap);
    if (svg) g_object_unref(svg);
  }
};

std::string logo_extension(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const auto dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) return {};
  // "Logo.PNG" gives "png" and "logo." gives an empty text. Only ASCII letters are lowered, so the
  // locale plays no part.
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

tl::expected<LogoImage, std::string> LogoImage::load(const std::string& path, std::size_t max_bytes) {
  const std::string ext = logo_extension(path);
  const bool svg = ext == "svg";
  if (!svg && ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "gif") {
    return tl::unexpected(std::string(kWrongKind));
  }
  auto bytes = read_bounded(path, max_bytes);
  if (!bytes) return tl::unexpected(bytes.error());
  auto impl = std::make_unique<Impl>();
  if (svg) {
    GError* error = nullptr;
    impl->svg = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes->data()), bytes->size(), &error);
    if (error) g_error_free(error);
    if (!impl->svg) return tl::unexpected(std::string(kUnreadable));
    gdouble w = 0, h = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(impl->svg, &w, &h) && w > 0 && h > 0) {
      impl->width = w;
      impl->height = h;
    }
    return LogoImage(std::move(impl));
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool too_large = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size), &too_large);
  bool good = true;
  constexpr std::size_t kChunk = 64 * 1024;
  for (std::size_t at = 0; good && !too_large && at < bytes->size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes->size() - at);
    good = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data() + at), n, nullptr);
  }
  // The close stands first in the expression so that it runs even after a failed write; a loader
  // must be closed before its last reference goes.
  good = gdk_pixbuf_loader_close(loader, nullptr) && good && !too_large;
  // The pixbuf belongs to the loader, so it has to be copied before the loader is released.
  GdkPixbuf* pixbuf = good ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) impl->bitmap = surface_of(pixbuf);
  g_object_unref(loader);
  if (!impl->bitmap) return tl::unexpected(std::string(kUnreadable));
  impl->width = cairo_image_surface_get_width(impl->bitmap);
  impl->height = cairo_image_surface_get_height(impl->bitmap);
  return LogoImage(std::move(impl));
}

LogoImage::LogoImage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete. A moved-from logo holds no Impl, so aspect() and draw()
// must not be called on it.
LogoImage::LogoImage(LogoImage&&) noexcept = default;
LogoImage& LogoImage::operator=(LogoImage&&) noexcept = default;
LogoImage::~LogoImage() = default;

double LogoImage::aspect() const { return impl_->height > 0 ? impl_->width / impl_->height : 1.0; }

void LogoImage::draw(cairo_t* cr, double x, double y, double w, double h) const {
  cairo_save(cr);
  if (impl_->svg) {
    RsvgRectangle viewport{x, y, w, h};
    rsvg_handle_render_document(impl_->svg, cr, &viewport, nullptr);
  } else {
    // Moving before scaling keeps x and y in the caller's units. A 400 x 200 bitmap in an 80 x 40
    // box is scaled by 0.2 both ways; a box of another aspect stretches it.
    cairo_translate(cr, x, y);
    cairo_scale(cr, w / impl_->width, h / impl_->height);
    cairo_set_source_surface(cr, impl_->bitmap, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
  }
  cairo_restore(cr);
}

}  // namespace kv
