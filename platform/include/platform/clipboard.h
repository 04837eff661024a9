// The desktop's clipboard as a list of files, over a display connection of
// its own: a change counter, the file list it offers and taking it over with
// a list of ours. One thread uses an instance.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform {

class Clipboard {
 public:
  // Connects to the desktop's display; fails without one that reports clipboard changes.
  static Result<std::unique_ptr<Clipboard>> open();
  ~Clipboard();

  // Waits for events up to `limit` or until `wake_fd` is readable, serving
  // requests for the list we offer; counts every change of the owner.
  void pump(std::chrono::milliseconds limit, int wake_fd);
  // Grows with every change of the clipboard's owner, our own included.
  std::uint32_t changes() const;

  // The text/uri-list offered now (at most 1 MiB, within `limit`); none when
  // there is no owner or it offers no list.
  std::optional<std::string> uri_list(std::chrono::milliseconds limit, int wake_fd);
  // Takes the clipboard over, offering `uri_list` as text/uri-list and as a
  // file manager's copied files.
  Status offer(std::string uri_list);

 private:
  struct Connection;
  explicit Clipboard(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> c_;
};

}  // namespace platform
