#include "terminal/shell_launch/shell_integration.h"

#include "platform/files.h"
#include "core/data_dir.h"
#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix {

namespace {

std::filesystem::path flag_path() { return store::data_dir() / "shell-integration.flag"; }

}  // namespace

bool shell_integration_enabled() {
  const auto text = platform::read_file(flag_path());
  if (!text || !text.value()) return true;
  return trim_white_space(*text.value()) != "0";
}

Status set_shell_integration(bool enabled) {
  const auto path = flag_path();
  store::ensure_parent_dir(path);
  if (const auto written = platform::write_file_atomic(path, enabled ? "1" : "0"); !written)
    return written.failure().with_context("Failed to persist shell integration flag");
  return {};
}

}  // namespace corvix
