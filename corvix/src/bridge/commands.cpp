#include "bridge/commands.h"

#include "core/log_sink.h"
#include "core/quit.h"

namespace corvix::bridge {

namespace {

struct RendererLogLine {
  std::string level;
  std::string message;
};

}  // namespace

}  // namespace corvix::bridge

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::bridge::RendererLogLine, level, message);

}  // namespace zembrik::record

namespace corvix::bridge {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::command;

constexpr std::string_view kVersion = CORVIX_VERSION;

CommandResult app_version() { return record::to_text(std::string(kVersion), record::Style::compact); }

CommandResult app_confirm_close(App& app) {
  quit::confirm_close(app);
  return std::string("null");
}

CommandResult renderer_log_line(const RendererLogLine& args) {
  corvix::renderer_log_line(args.level, args.message);
  return std::string("null");
}

}  // namespace

const bridge::CommandTable& commands() {
  static const bridge::CommandTable table = {
      command<&app_confirm_close, void>("app_confirm_close", Kind::sync),
      command<&app_version, std::string>("app_version", Kind::sync, bridge::kInPlace),
      command<&renderer_log_line, void>("renderer_log_line", Kind::sync),
  };
  return table;
}

}  // namespace corvix::bridge
