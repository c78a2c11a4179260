#pragma once
// The logo of a page setup: its extension checked before the file is read,
// the read bounded, the image decoded once for a rendering.
#include <filesystem>
#include <memory>
#include <string>

#include <tl/expected.hpp>

typedef struct _cairo cairo_t;

namespace kv {

class LogoImage {
 public:
  // "The logo must be a PNG, JPG, GIF or SVG image." for any other extension
  // (compared in lower case, checked first); "Cannot read the logo: {system
  // text}" or "… the file is too large." past `max_bytes`; "The logo is not a
  // readable image." when the bytes do not decode or the picture is too large.
  static tl::expected<LogoImage, std::string> load(const std::string& path, std::size_t max_bytes);

  LogoImage(LogoImage&&) noexcept;
  LogoImage& operator=(LogoImage&&) noexcept;
  ~LogoImage();

  double aspect() const;  // width / height
  // Draws the image into the box (x, y, w, h) in the context's units.
  void draw(cairo_t* cr, double x, double y, double w, double h) const;

  struct Impl;

 private:
  explicit LogoImage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The extension of a path's last component, lower-cased: the text after its
// last "."; empty when it has none, starts with its only "." or is "..".
std::string logo_extension(const std::string& path);

}  // namespace kv
