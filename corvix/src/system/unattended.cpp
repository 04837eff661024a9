#include "system/unattended.h"

#include "base/log.h"
#include "core/base.h"
#include "platform/files.h"
#include "core/data_dir.h"

namespace corvix {

namespace {

std::filesystem::path unattended_path() { return store::data_dir() / "unattended.json"; }

}  // namespace

UnattendedState load_unattended_state() {
  const auto text = platform::read_file(unattended_path());
  if (!text || !text.value()) return {};
  auto state = record::from_text<UnattendedState>(*text.value());
  return state ? std::move(state).value() : UnattendedState{};
}

void save_unattended_state(const UnattendedState& state) {
  const auto path = unattended_path();
  store::ensure_parent_dir(path);
  if (const auto written = platform::write_file_atomic(path, record::to_text(state, record::Style::pretty)); !written)
    log::error("corvix_lib::unattended", "[unattended] Failed to write " + path.string() + ": " + written.error());
}

}  // namespace corvix
