#include "system/unattended.h"

#include "base/log.h"
#include "core/data_dir.h"
#include "core/data_file_lock.h"
#include "platform/files.h"

namespace corvix {

namespace {

std::filesystem::path unattended_path() { return store::data_dir() / "unattended.json"; }

Status write_state(const UnattendedState& state) {
  const auto path = unattended_path();
  if (const auto written = platform::write_file_atomic(path, record::to_text(state, record::Style::pretty)); !written) {
    log::error("corvix_lib::unattended", "[unattended] Failed to write " + path.string() + ": " + written.error());
    return Error{"写入 " + path.string() + " 失败: " + written.error(), written.failure().kind};
  }
  return {};
}

Status lock_status(const store::DataFileLock& lock) {
  if (lock.status()) return {};
  return Error{"写入 " + unattended_path().string() + " 失败: " + lock.status().error(), lock.status().kind()};
}

}  // namespace

UnattendedState load_unattended_state() {
  const auto text = platform::read_file(unattended_path());
  if (!text || !text.value()) return {};
  auto state = record::from_text<UnattendedState>(*text.value());
  return state ? std::move(state).value() : UnattendedState{};
}

Status save_unattended_state(const UnattendedState& state) {
  const store::DataFileLock lock(unattended_path());
  if (Status locked = lock_status(lock); !locked) return locked;
  return write_state(state);
}

Result<UnattendedState> update_unattended_state(const std::function<void(UnattendedState&)>& change) {
  const store::DataFileLock lock(unattended_path());
  if (Status locked = lock_status(lock); !locked) return std::move(locked).failure();
  UnattendedState state = load_unattended_state();
  change(state);
  if (Status written = write_state(state); !written) return std::move(written).failure();
  return state;
}

Result<UnattendedState> record_unattended_failure(const std::string& message, std::uint64_t now_ms) {
  return update_unattended_state([&](UnattendedState& state) {
    state.done = false;
    state.last_error = message;
    state.next_attempt_at_ms = now_ms + kUnattendedRetryMs;
  });
}

Result<UnattendedState> record_unattended_success() {
  return update_unattended_state([](UnattendedState& state) {
    state.done = true;
    state.last_error.clear();
    state.next_attempt_at_ms = 0;
  });
}

}  // namespace corvix
