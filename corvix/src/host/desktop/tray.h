// The tray icon: a StatusNotifier item (libayatana-appindicator) with the
// two-item menu. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/base.h"

namespace corvix::host {

class Tray {
 public:
  // An item was chosen; activating the icon (its secondary action) chooses
  // the show item.
  using MenuHandler = std::function<void(std::string_view item)>;

  // The icon image is written to `icon_dir` (a private folder it creates).
  static Result<std::unique_ptr<Tray>> create(std::string_view language, const std::filesystem::path& icon_dir,
                                              MenuHandler on_item);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // A tray host shows the icon: a StatusNotifier watcher answers on the
  // session bus. Follows the host coming and going.
  bool shown() const;

 private:
  struct Impl;
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvix::host
