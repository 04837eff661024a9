#include "present/x11_surface.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/log.h"
#include "log_targets.h"

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;
using zembrik::Error;
using zembrik::ErrorKind;

// The server copies a window's worth of pixels in a few milliseconds; the
// window thread never waits longer than this for it.
constexpr auto kPutLimit = std::chrono::milliseconds(50);
// Beyond any screen: a window this large is refused before its image is made.
constexpr std::uint32_t kLargestSide = 16384;
// What the converter's images take at most, together.
constexpr std::size_t kAheadBytes = std::size_t{128} << 20;

// The visual of `id` when it takes blue, green and red bytes as they lie.
bool bgrx_visual(const xcb_setup_t* setup, xcb_visualid_t id) {
  for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens))
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths))
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
        const xcb_visualtype_t& v = *visuals.data;
        if (v.visual_id != id) continue;
        return (v._class == XCB_VISUAL_CLASS_TRUE_COLOR || v._class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
               v.red_mask == 0xFF0000 && v.green_mask == 0x00FF00 && v.blue_mask == 0x0000FF;
      }
  return false;
}

bool four_byte_pixels(const xcb_setup_t* setup, std::uint8_t depth) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
    if (formats.data->depth == depth) return formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
  return false;
}


// Conversions on two threads where the machine has eight cores or more (the
// window thread's own in slices, the converter's a picture on each): on a
// loaded machine one thread falls behind the decoder, while more than two
// mostly wait for each other.
unsigned conversion_threads() { return std::clamp(std::thread::hardware_concurrency() / 4, 1u, 2u); }

}  // namespace

zembrik::Result<std::unique_ptr<X11Surface>> X11Surface::open(unsigned long x11_window, Size size) {
  auto connected = platform::X11Connection::open();
  if (!connected) return Error{"the viewer needs an X11 session: cannot open the display", ErrorKind::unavailable};
  std::unique_ptr<X11Surface> surface(new X11Surface(std::move(connected).value(), conversion_threads(), conversion_threads()));
  xcb_connection_t* connection = surface->connection_;
  const auto window = static_cast<xcb_window_t>(x11_window);
  surface->window_ = window;
  const platform::XcbReply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
  const platform::XcbReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
  if (!geometry || !attributes) return Error{"X11 窗口不存在", ErrorKind::not_found};
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if (!four_byte_pixels(setup, geometry->depth) || !bgrx_visual(setup, attributes->visual))
    return Error{"窗口的像素不是 32 位 BGRX（深度 " + std::to_string(geometry->depth) + "）", ErrorKind::unavailable};
  surface->depth_ = geometry->depth;

  if (const xcb_query_extension_reply_t* shm = surface->x11_.extension(&xcb_shm_id)) {
    const platform::XcbReply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    // Segments passed as descriptors came with version 1.2.
    surface->shm_ = version && (version->major_version > 1 || version->minor_version >= 2);
    surface->completion_event_ = static_cast<std::uint8_t>(shm->first_event + XCB_SHM_COMPLETION);
  }
  surface->max_request_bytes_ = std::size_t{xcb_get_maximum_request_length(connection)} * 4;
  surface->gc_ = xcb_generate_id(connection);
  const std::uint32_t no_exposures = 0;
  xcb_create_gc(connection, surface->gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
  if (size.first && size.second) {
    if (auto made = surface->allocate(size); !made) return std::move(made).failure();
  }
  return surface;
}

X11Surface::~X11Surface() {
  release();
  if (gc_) xcb_free_gc(connection_, gc_);
}

std::string X11Surface::name() const { return shm_ ? "x11-shm" : "x11"; }

zembrik::Status X11Surface::allocate_image(Image& image, std::size_t bytes) {
  if (shm_) {
    const int fd = ::memfd_create("corvix-viewer-picture", MFD_CLOEXEC);
    void* mapped = MAP_FAILED;
    if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0)
      mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped != MAP_FAILED) {
      const xcb_shm_seg_t segment = xcb_generate_id(connection_);
      // xcb closes the descriptor once the request is sent.
      xcb_generic_error_t* error =
          xcb_request_check(connection_, xcb_shm_attach_fd_checked(connection_, segment, fd, 1));
      if (!error) {
        image.pixels = static_cast<std::uint8_t*>(mapped);
        image.mapped_bytes = bytes;
        image.segment = segment;
        return {};
      }
      std::free(error);
      ::munmap(mapped, bytes);
    } else if (fd >= 0) {
      ::close(fd);
    }
    return Error{"MIT-SHM", ErrorKind::unavailable};
  }
  image.heap.assign(bytes, 0);
  image.pixels = image.heap.data();
  return {};
}

zembrik::Status X11Surface::allocate(Size size) {
  release();
  if (size.first > kLargestSide || size.second > kLargestSide)
    return Error{"大于 " + size_text(kLargestSide, kLargestSide), ErrorKind::invalid_argument};
  const std::size_t bytes = std::size_t{size.first} * size.second * 4;
  // Over the connection a put is done when it returns: one image serves.
  for (Image& image : images_) {
    if (shm_ && !allocate_image(image, bytes)) {
      log::warn(kRenderTarget, "共享内存画面 " + size_text(size.first, size.second) + " 建不出来 → 改走 X11 连接送画面");
      release();
      shm_ = false;
    }
    if (!shm_) {
      allocate_image(images_[0], bytes);
      break;
    }
  }
  size_ = size;
  own_ = 0;
  current_ = &images_[0];
  canvas_.attach(images_[0].pixels, size);
  has_picture_ = false;
  allocate_ahead(bytes);
  return {};
}

void X11Surface::allocate_ahead(std::size_t bytes) {
  if (converter_.workers() == 0) return;
  // One on the screen, one the server may still read, one converted and
  // waiting, and one for each worker.
  const std::size_t wanted = std::min<std::size_t>(converter_.workers() + 3, kAheadBytes / bytes);
  if (wanted < converter_.workers() + 1) return;
  ahead_.resize(wanted);
  std::vector<std::uint8_t*> pixels;
  for (Image& image : ahead_) {
    if (!allocate_image(image, bytes)) break;
    pixels.push_back(image.pixels);
  }
  ahead_.resize(pixels.size());
  converter_.use_images(std::move(pixels), size_);
}

void X11Surface::release_image(Image& image) {
  if (image.segment) {
    xcb_shm_detach(connection_, image.segment);
    xcb_flush(connection_);
  }
  if (image.mapped_bytes) ::munmap(image.pixels, image.mapped_bytes);
  image = Image{};
}

void X11Surface::release() {
  // The workers first let go of the images they convert into.
  converter_.use_images({}, {0, 0});
  wait_for_puts(nullptr);
  for (Image& image : images_) release_image(image);
  for (Image& image : ahead_) release_image(image);
  ahead_.clear();
  shown_ahead_.reset();
  leaving_.clear();
  current_ = &images_[0];
  size_ = {0, 0};
  canvas_.attach(nullptr, {0, 0});
}

void X11Surface::take_answers() {
  const auto each_image = [&](auto&& apply) {
    for (Image& image : images_) apply(image);
    for (Image& image : ahead_) apply(image);
  };
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == completion_event_) {
      const auto* done = reinterpret_cast<const xcb_shm_completion_event_t*>(event);
      each_image([&](Image& image) {
        if (image.segment == done->shmseg && image.pending > 0) --image.pending;
      });
    } else if (type == 0) {
      // A failed put sends no completion.
      each_image([](Image& image) { image.pending = 0; });
      if (!failure_logged_) {
        failure_logged_ = true;
        log::error(kRenderTarget, "X11 送画面失败：X 错误 " +
                                      std::to_string(reinterpret_cast<xcb_generic_error_t*>(event)->error_code));
      }
    }
    std::free(event);
  }
  std::erase_if(leaving_, [&](std::size_t image) {
    if (ahead_[image].pending > 0) return false;
    converter_.give_back(image);
    return true;
  });
}

void X11Surface::wait_for_puts(const Image* image) {
  const auto busy = [&] {
    if (image) return image->pending > 0;
    unsigned pending = images_[0].pending + images_[1].pending;
    for (const Image& each : ahead_) pending += each.pending;
    return pending > 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + kPutLimit;
  for (;;) {
    take_answers();
    if (!busy()) return;
    // A broken connection answers nothing more; `present` reports it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (xcb_connection_has_error(connection_) || left.count() <= 0) {
      if (!xcb_connection_has_error(connection_) && !wait_warned_) {
        wait_warned_ = true;
        log::warn(kRenderTarget, "X 服务器 " + std::to_string(kPutLimit.count()) +
                                     "ms 内没取走上一帧 —— 不再等它，下一帧照画（可能撕裂一帧）");
      }
      for (Image& each : images_) each.pending = 0;
      for (Image& each : ahead_) each.pending = 0;
      take_answers();
      return;
    }
    pollfd wake{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(left.count()) + 1);
  }
}

X11Surface::Image& X11Surface::free_image() {
  if (!shm_) return images_[0];
  // The one not drawn into last; waits only when the server still reads it.
  wait_for_puts(&images_[own_ ^ 1u]);
  return images_[own_ ^ 1u];
}

void X11Surface::draw_into(Image& image) {
  if (shown_ahead_) leaving_.push_back(*std::exchange(shown_ahead_, std::nullopt));
  if (&image == &images_[0] || &image == &images_[1]) own_ = &image == &images_[1] ? 1u : 0u;
  current_ = &image;
  canvas_.attach(image.pixels, size_);
}

void X11Surface::put(const CanvasRegion& region) {
  Image& image = *current_;
  if (region.empty() || !image.pixels) return;
  const auto width = static_cast<std::uint16_t>(size_.first);
  const auto height = static_cast<std::uint16_t>(size_.second);
  if (image.segment) {
    xcb_shm_put_image(connection_, window_, gc_, width, height, static_cast<std::uint16_t>(region.x0),
                      static_cast<std::uint16_t>(region.y0), static_cast<std::uint16_t>(region.x1 - region.x0),
                      static_cast<std::uint16_t>(region.y1 - region.y0), static_cast<std::int16_t>(region.x0),
                      static_cast<std::int16_t>(region.y0), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, image.segment, 0);
    ++image.pending;
  } else {
    // Whole rows, as many as one request carries.
    const std::size_t row_bytes = std::size_t{size_.first} * 4;
    const std::size_t rows_per_request = std::max<std::size_t>(1, (max_request_bytes_ - 64) / row_bytes);
    for (auto row = static_cast<std::size_t>(region.y0); row < static_cast<std::size_t>(region.y1);) {
      const std::size_t rows = std::min(rows_per_request, static_cast<std::size_t>(region.y1) - row);
      xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, width, static_cast<std::uint16_t>(rows), 0,
                    static_cast<std::int16_t>(row), 0, depth_, static_cast<std::uint32_t>(rows * row_bytes),
                    image.pixels + row * row_bytes);
      row += rows;
    }
  }
  xcb_flush(connection_);
}

PictureSurface::Size X11Surface::resize(Size size) {
  if (!size.first || !size.second || size == size_) return size_;
  if (auto made = allocate(size); !made)
    log::error(kRenderTarget, "画面 " + size_text(size.first, size.second) + " 建不出来: " + made.error());
  return size_;
}

void X11Surface::prepare(const std::shared_ptr<const zembrik::media::YuvPicture>& picture) {
  take_answers();
  if (size_.first && picture)
    converter_.submit(picture, fit_picture_rect(picture->width, picture->height, size_.first, size_.second));
}

std::string X11Surface::draw_picture(const zembrik::media::YuvPicture& picture, const PictureRect& rect) {
  if (!size_.first) return "画布尺寸为 0";
  take_answers();
  if (const auto ahead = converter_.take(picture, rect)) {
    draw_into(ahead_[*ahead]);
    shown_ahead_ = ahead;
    canvas_.replaced();
    has_picture_ = true;
    return {};
  }
  draw_into(free_image());
  std::string failure = canvas_.draw_picture(picture, rect);
  has_picture_ = failure.empty();
  return failure;
}

bool X11Surface::redraw_picture() {
  if (!has_picture_) return false;
  wait_for_puts(current_);
  canvas_.erase_arrow();
  return true;
}

bool X11Surface::make_arrow(Size size) {
  arrow_size_ = size;
  arrow_pixels_.clear();
  return true;
}

void X11Surface::upload_arrow(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>& premultiplied) {
  if (premultiplied.size() >= std::size_t{arrow_size_.first} * arrow_size_.second * 4) arrow_pixels_ = premultiplied;
}

void X11Surface::draw_arrow(double x, double y, double width, double height) {
  if (arrow_pixels_.empty()) return;
  wait_for_puts(current_);
  canvas_.draw_arrow(arrow_pixels_, arrow_size_, x, y, width, height);
}

bool X11Surface::draw_text_picture(const TextPicture& picture) {
  if (!size_.first) return false;
  draw_into(free_image());
  canvas_.draw_text_picture(picture);
  has_picture_ = false;
  return true;
}

void X11Surface::present(bool) {
  if (xcb_connection_has_error(connection_)) {
    if (!failure_logged_) {
      failure_logged_ = true;
      log::error(kRenderTarget, "X11 送画面失败：连接已断开");
    }
    return;
  }
  put(canvas_.take_changed());
}

}  // namespace corvix::viewer
