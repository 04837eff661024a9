#include "state/history.h"

#include <boost/system/error_code.hpp>

#include <array>
#include <utility>

#include "core/app.h"
#include "core/quit.h"
#include "base/log.h"
#include "core/base.h"
#include "platform/files.h"
#include "base/record/codec.h"
#include "core/data_dir.h"
#include "base/unicode_text.h"

namespace corvix::history {

namespace {

using record::Json;

void trim_to_cap(Lines& lines) {
  if (lines.size() > kMaxEntries)
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - kMaxEntries));
}

Map map_from_json(Json& document) {
  Map map;
  if (!document.is_object()) return map;
  for (auto member : document.items()) {
    Json& value = member.value();
    if (!value.is_array()) continue;
    Lines lines;
    for (auto& element : value) {
      if (element.is_string() && !element.get_ref<const std::string&>().empty())
        lines.push_back(std::move(element.get_ref<std::string&>()));
    }
    if (lines.empty()) continue;
    trim_to_cap(lines);
    map[member.key()] = std::move(lines);
  }
  return map;
}

Result<Map> parse(std::string_view text) {
  try {
    Json document = Json::parse(text);
    return map_from_json(document);
  } catch (const Json::exception& e) {
    return Error{e.what()};
  }
}

}  // namespace

std::filesystem::path file_path() { return store::data_dir() / kFileName; }

bool is_recordable(std::string_view trimmed) {
  if (trimmed.empty()) return false;
  static constexpr std::array<std::string_view, 3> kSkipped = {"cls", "clear", "history"};
  const std::string lower = to_lower(trimmed);
  for (const auto skipped : kSkipped)
    if (lower == skipped) return false;
  return true;
}

Map map_from_text(std::string_view text) {
  auto map = parse(text);
  return map ? std::move(map).value() : Map{};
}

Result<std::string> map_to_text(const Map& map) {
  try {
    return Json(map).dump(2);
  } catch (const Json::exception& e) {
    return Error{e.what()};
  }
}

Map load() {
  const auto path = file_path();
  auto read = platform::read_file(path);
  if (!read) {
    log::error(kLogTarget, "Failed to read history file " + path.string() + ": " + read.error());
    return {};
  }
  if (!read.value()) return {};
  const std::string& text = *read.value();
  if (!is_utf8(text)) {
    log::error(kLogTarget, "Failed to read history file " + path.string() + ": stream did not contain valid UTF-8");
    return {};
  }
  auto map = parse(text);
  if (!map) {
    log::error(kLogTarget, "Failed to parse history JSON: " + map.error());
    return {};
  }
  return std::move(map).value();
}

Store::Store(std::optional<boost::asio::any_io_executor> runtime, Writer writer, std::chrono::milliseconds save_delay)
    : runtime_(std::move(runtime)),
      writer_(writer ? std::move(writer) : Writer(platform::write_file_atomic)),
      save_delay_(save_delay) {}

// A save still pending is written now rather than lost.
Store::~Store() {
  std::optional<Pending> pending;
  {
    std::lock_guard lock(timer_mutex_);
    pending = std::exchange(pending_, std::nullopt);
  }
  if (!pending) return;
  pending->timer->cancel();
  (void)save();
}

Map& Store::loaded_locked() {
  if (!cache_) cache_ = load();
  return *cache_;
}

Lines Store::get_tab(std::string_view tab_id) {
  if (tab_id.empty()) return {};
  std::lock_guard lock(cache_mutex_);
  const Map& map = loaded_locked();
  const auto found = map.find(std::string(tab_id));
  return found == map.end() ? Lines{} : found->second;
}

Lines Store::append_tab(std::string_view tab_id, std::string_view command) {
  if (tab_id.empty()) return {};
  const std::string_view trimmed = trim_white_space(command);
  if (!is_recordable(trimmed)) return get_tab(tab_id);
  // Text that is not UTF-8 could never be written and would block every later save.
  if (!is_utf8(tab_id) || !is_utf8(trimmed)) {
    log::warn(kLogTarget, "Ignoring a history line that is not valid UTF-8");
    return get_tab(tab_id);
  }
  Lines result;
  {
    std::lock_guard lock(cache_mutex_);
    Lines& lines = loaded_locked()[std::string(tab_id)];
    if (!lines.empty() && lines.back() == trimmed) return lines;
    lines.emplace_back(trimmed);
    trim_to_cap(lines);
    ++version_;
    result = lines;
  }
  schedule_save();
  return result;
}

void Store::schedule_save() {
  std::lock_guard lock(timer_mutex_);
  if (pending_) {
    pending_->timer->cancel();
    pending_.reset();
  }
  std::weak_ptr<Store> self = weak_from_this();
  if (!runtime_ || self.expired()) {
    log::warn(kLogTarget, "No asynchronous runtime available; writing the history synchronously");
    (void)save();  // takes only cache_mutex_ and write_mutex_
    return;
  }
  auto timer = std::make_shared<boost::asio::steady_timer>(*runtime_, save_delay_);
  const std::uint64_t ticket = ++next_ticket_;
  pending_ = Pending{ticket, timer};
  // A cancel can come after the wait already completed; the ticket tells
  // whether this wait is still the pending one.
  timer->async_wait([self = std::move(self), ticket, timer](const boost::system::error_code& ec) {
    if (ec) return;
    const auto store = self.lock();
    if (!store) return;
    {
      std::lock_guard pending_lock(store->timer_mutex_);
      if (!store->pending_ || store->pending_->ticket != ticket) return;
      store->pending_.reset();
    }
    (void)store->save();
  });
}

Status Store::flush() {
  {
    std::lock_guard lock(timer_mutex_);
    if (pending_) {
      pending_->timer->cancel();
      pending_.reset();
    }
  }
  return save();
}

Status Store::save() {
  Map copy;
  std::uint64_t version = 0;
  {
    std::lock_guard lock(cache_mutex_);
    if (!cache_) return {};
    copy = *cache_;
    version = version_;
  }
  const auto path = file_path();
  const auto parent = path.parent_path();
  std::error_code ec;
  if (!std::filesystem::is_directory(parent, ec)) {
    if (const auto made = platform::make_private_dir(parent); !made) {
      const std::string message = "Failed to create history directory: " + made.error();
      log::error(kLogTarget, message);
      return Error{message};
    }
  }
  const auto text = map_to_text(copy);
  if (!text) {
    const std::string message = "Failed to serialize history: " + text.error();
    log::error(kLogTarget, message);
    return Error{message};
  }
  // Two saves may overlap (a debounced one and a flush): they write one after
  // the other, and a copy older than the one on disk is not written.
  std::lock_guard lock(write_mutex_);
  if (version < written_version_) return {};
  if (const auto written = writer_(path, text.value()); !written) {
    const std::string message = "Failed to write history file " + path.string() + ": " + written.error();
    log::error(kLogTarget, message);
    return Error{message};
  }
  written_version_ = version;
  return {};
}

std::shared_ptr<Store> store_of(App& app) {
  if (auto found = app.state<Store>()) return found;
  static std::mutex install_mutex;
  std::lock_guard lock(install_mutex);
  if (auto found = app.state<Store>()) return found;
  auto made = std::make_shared<Store>(app.runtime().get_executor());
  app.manage(made);
  // Pending history is written before the program ends.
  quit::add_end_step(app, [weak = std::weak_ptr(made)](quit::Ending) {
    const auto store = weak.lock();
    if (!store) return;
    if (const Status flushed = store->flush(); !flushed)
      log::warn(kLogTarget, "[history] 退出前写入命令历史失败: " + flushed.error());
  });
  return made;
}


}  // namespace corvix::history
