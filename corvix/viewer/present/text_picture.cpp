#include "present/text_picture.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace corvix::viewer {
namespace {

constexpr int kMargin = 16;
// The larger of the two keeps a picture within what a 16,384-pixel screen needs.
constexpr std::uint32_t kLargestTextSide = 16384;

}  // namespace

TextPicture render_text_picture(const std::string& text, std::uint32_t width, std::uint32_t height, double dpi_scale) {
  TextPicture picture;
  if (width == 0 || height == 0 || width > kLargestTextSide || height > kLargestTextSide) return picture;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return picture;
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  cairo_paint(cr.get());
  const int box_w = std::max(w - 2 * kMargin, 1);
  const int box_h = std::max(h - 2 * kMargin, 1);
  std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(pango_cairo_create_layout(cr.get()), g_object_unref);
  std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> font(
      pango_font_description_from_string("Sans"), pango_font_description_free);
  pango_font_description_set_absolute_size(font.get(), 13.0 * std::clamp(dpi_scale, 0.5, 4.0) * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  pango_layout_set_width(layout.get(), box_w * PANGO_SCALE);
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  int text_w = 0;
  int text_h = 0;
  pango_layout_get_pixel_size(layout.get(), &text_w, &text_h);
  const int top = kMargin + std::max(0, (box_h - text_h) / 2);
  cairo_rectangle(cr.get(), kMargin, kMargin, box_w, box_h);
  cairo_clip(cr.get());
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_move_to(cr.get(), kMargin, top);
  pango_cairo_show_layout(cr.get(), layout.get());
  cairo_surface_flush(surface.get());
  picture.width = width;
  picture.height = height;
  picture.stride = static_cast<std::uint32_t>(cairo_image_surface_get_stride(surface.get()));
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  picture.pixels.assign(data, data + static_cast<std::size_t>(picture.stride) * height);
  return picture;
}

}  // namespace corvix::viewer
