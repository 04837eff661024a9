#include "ssh/exec/exec_outcome.h"

#include "base/unicode_text.h"

namespace corvix::ssh {

std::string abnormal_end(const ExecOutput& output) {
  if (!output.signal.empty()) return "Remote command ended by signal " + output.signal;
  if (!output.exit_status) return "Remote command ended without an exit status";
  return {};
}

Result<std::string> exec_output_or_error(const ExecOutput& output) {
  if (const std::string why = abnormal_end(output); !why.empty()) return Error{why};
  if (*output.exit_status != 0) {
    std::string message = "Remote command failed with exit status " + std::to_string(*output.exit_status);
    if (const auto errors = zembrik::trim_white_space(output.stderr_text); !errors.empty())
      message += ": " + std::string(errors);
    return Error{message};
  }
  return output.stdout_text;
}

}  // namespace corvix::ssh
