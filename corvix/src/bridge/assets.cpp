#include "bridge/assets.h"

#include <zlib.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/embedded_files.h"

namespace corvix::bridge {

namespace {

// The one page shown in a frame: the sign-in dialog's QR login.
#define CORVIX_FRAMED_ORIGIN "https://open.weixin.qq.com"

constexpr std::string_view kFramedOrigin = CORVIX_FRAMED_ORIGIN;

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "img-src 'self' data: https:; connect-src 'self' corvix://localhost http://127.0.0.1:* https: ws: wss:; "
    "frame-src 'self' " CORVIX_FRAMED_ORIGIN;

#undef CORVIX_FRAMED_ORIGIN

std::string gunzip(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  z_stream z{};
  inflateInit2(&z, 15 + 16);
  z.next_in = const_cast<Bytef*>(file.gzip);
  z.avail_in = static_cast<uInt>(file.gzip_size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  inflateEnd(&z);
  out.resize(z.total_out);
  return out;
}

// The files compiled into the program, each decompressed at its first request.
class Embedded : public Assets {
 public:
  Embedded() : slots_(kEmbeddedFiles.size()) {}

  const Asset* find(std::string_view path) const override {
    if (path == "/") path = "/index.html";
    for (std::size_t i = 0; i < kEmbeddedFiles.size(); ++i) {
      const EmbeddedFile& file = kEmbeddedFiles[i];
      if (path != file.path) continue;
      Slot& slot = slots_[i];
      std::call_once(slot.once, [&] {
        slot.bytes = gunzip(file);
        slot.asset = Asset{file.path, file.content_type, slot.bytes};
      });
      return &slot.asset;
    }
    return nullptr;
  }

 private:
  struct Slot {
    std::once_flag once;
    std::string bytes;
    Asset asset;
  };
  mutable std::vector<Slot> slots_;
};

// A program built without its front end shows a page that says so.
std::string placeholder_page() {
  return "<!doctype html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
         std::string(kPolicy) +
         "\">\n<title>ZembrikShell</title></head>\n"
         "<body style=\"font-family:sans-serif;background:#1e2430;color:#e6e9ef\">"
         "<p id=\"splash\">ZembrikShell: built without its front end.</p></body></html>\n";
}

class Placeholder : public Assets {
 public:
  const Asset* find(std::string_view path) const override {
    return path == "/" || path == "/index.html" ? &index_ : nullptr;
  }

 private:
  std::string page_ = placeholder_page();
  Asset index_{"/index.html", "text/html; charset=utf-8", page_};
};

}  // namespace

const Assets& builtin_assets() {
  static const std::unique_ptr<Assets> assets =
      kEmbeddedFiles.empty() ? std::unique_ptr<Assets>(new Placeholder) : std::unique_ptr<Assets>(new Embedded);
  return *assets;
}

std::string_view content_security_policy() { return kPolicy; }

bool may_be_framed(std::string_view uri) {
  return uri.starts_with(kFramedOrigin) && uri.size() > kFramedOrigin.size() && uri[kFramedOrigin.size()] == '/';
}

std::string_view event_bridge_script() {
  return "window.__corvixDeliver = function (envelope) {"
         "  window.dispatchEvent(new CustomEvent('corvix-event', { detail: envelope }));"
         "};";
}

}  // namespace corvix::bridge
