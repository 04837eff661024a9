// The desktop's CLIPBOARD selection over a display connection of its own,
// with an owner window of its own: a change counter, reading what the owner
// offers (text, PNG pictures, file lists) and taking it over with data of
// ours. Transfers larger than one property go in pieces (INCR) both ways.
// One thread uses an instance (its change counter may be read from any);
// several instances may run side by side.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform {

class Clipboard {
 public:
  // What the clipboard carries. On X11: text as UTF8_STRING or
  // text/plain;charset=utf-8, pictures as image/png or image/bmp, file lists
  // as text/uri-list (offered also as a file manager's copied files).
  enum class Format { text, png, bmp, file_list };
  // Data of ours, one value per format.
  using Offer = std::map<Format, std::string>;

  // Connects to the desktop's display; fails without one that reports clipboard changes.
  static Result<std::unique_ptr<Clipboard>> open();
  ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  // Waits for events up to `limit` or until `wake_fd` is readable, serving
  // requests for what we offer; counts every change of the owner.
  void pump(std::chrono::milliseconds limit, int wake_fd = -1);
  // Grows with every change of the clipboard's owner, our own included, as
  // the pumping thread sees them; may be read from any thread.
  std::uint32_t changes() const;

  // The data offered now in `format`, whole within `limit` and at most
  // `max_bytes`; none when there is no owner, it offers no such data, the
  // data is larger, the owner stops answering or `wake_fd` becomes readable.
  // While we own the clipboard, our own data as it stands.
  std::optional<std::string> read(Format format, std::size_t max_bytes, std::chrono::milliseconds limit,
                                  int wake_fd = -1);
  // Takes the clipboard over with `offer` (each value at most 256 MiB). What
  // we offered before is dropped. Others get the data as long as this
  // instance is pumped and until another client takes the clipboard.
  Status offer(Offer offer);

 private:
  struct Connection;
  explicit Clipboard(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> c_;
};

}  // namespace platform
