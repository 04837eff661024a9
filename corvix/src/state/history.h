// Per-tab command history: every tab's entered command lines, kept in memory
// for the life of the process and written whole to tab-history.json in the data
// directory, 400 ms after the last change or at once on flush.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base.h"

namespace corvix {

class App;

namespace history {

inline constexpr std::string_view kLogTarget = "corvix_lib::history";
inline constexpr std::string_view kFileName = "tab-history.json";
inline constexpr std::size_t kMaxEntries = 2000;
inline constexpr std::chrono::milliseconds kSaveDelay{400};

using Lines = std::vector<std::string>;
using Map = std::unordered_map<std::string, Lines>;

// The data directory joined with tab-history.json.
std::filesystem::path file_path();

// Whether the (trimmed) line is recorded at all: not empty, and not one of the
// screen and history commands in any letter case.
bool is_recordable(std::string_view trimmed);

// The map that a document stands for: of each array member its non-empty
// strings in order, the last kMaxEntries of them; other members and members
// left empty are dropped; anything but an object is an empty map.
Map map_from_text(std::string_view text);

// Pretty JSON, two-space indentation. Fails on text that is not UTF-8.
Result<std::string> map_to_text(const Map& map);

// The map from the file: empty (and logged) when the file cannot be read or
// parsed, empty and silent when there is none. The file is left as it is.
Map load();

// Writes the file's bytes; replaced in tests to count or refuse writes.
using Writer = std::function<Status(const std::filesystem::path&, std::string_view)>;

// The process's history. Own it through a shared_ptr (std::make_shared): the
// debounced save holds only a weak reference. Without an executor, or when not
// owned by a shared_ptr, every change is saved at once on the calling thread.
class Store;
std::shared_ptr<Store> store_of(App& app);

class Store : public std::enable_shared_from_this<Store> {
 public:
  explicit Store(std::optional<boost::asio::any_io_executor> runtime = std::nullopt, Writer writer = {},
                 std::chrono::milliseconds save_delay = kSaveDelay);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The App's store, registered on first use with the App's runtime; its
  // pending writes are flushed when the program ends.
  static Store& of(App& app) { return *store_of(app); }

  // A copy of the tab's list; empty for an empty tab id or an unknown tab.
  Lines get_tab(std::string_view tab_id);

  // Records the trimmed command unless it is not recordable or equals the
  // tab's last entry, then schedules the save; answers the tab's list after.
  Lines append_tab(std::string_view tab_id, std::string_view command);

  // Cancels the pending save and writes at once (nothing when the history was
  // never loaded). The error is that of the write, already logged.
  Status flush();

  // Writes the current map; nothing when it was never loaded.
  Status save();

 private:
  Map& loaded_locked();
  void schedule_save();

  std::optional<boost::asio::any_io_executor> runtime_;
  Writer writer_;
  std::chrono::milliseconds save_delay_;

  std::mutex cache_mutex_;     // guards cache_ and version_
  std::optional<Map> cache_;   // absent until first use, then loaded once
  std::uint64_t version_ = 0;  // counts changes, so a stale copy is never written over a newer one

  std::mutex timer_mutex_;  // guards the pending save; never held while cache_mutex_ is taken first
  struct Pending {
    std::uint64_t ticket;
    std::shared_ptr<boost::asio::steady_timer> timer;
  };
  std::optional<Pending> pending_;
  std::uint64_t next_ticket_ = 0;

  std::mutex write_mutex_;  // serialises writes of the file
  std::uint64_t written_version_ = 0;
};

}  // namespace history
}  // namespace corvix
