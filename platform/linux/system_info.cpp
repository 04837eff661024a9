#include "platform/system_info.h"

#include <sys/utsname.h>

#include <map>

#include "platform/files.h"

namespace platform {

namespace {

// A shell-style value: double or single quotes around it, backslash escapes inside double quotes.
std::string unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') return std::string(value.substr(1, value.size() - 2));
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  std::string out;
  value = value.substr(1, value.size() - 2);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::string distribution_name(std::string_view os_release) {
  std::map<std::string, std::string, std::less<>> values;
  while (!os_release.empty()) {
    const auto end = os_release.find('\n');
    const std::string_view line = trim(os_release.substr(0, end));
    os_release = end == std::string_view::npos ? std::string_view{} : os_release.substr(end + 1);
    const auto equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
    values[std::string(line.substr(0, equals))] = unquote(line.substr(equals + 1));
  }
  const auto value = [&values](std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
  };
  if (std::string pretty = value("PRETTY_NAME"); !pretty.empty()) return pretty;
  std::string name = value("NAME");
  const std::string version = value("VERSION");
  if (!name.empty() && !version.empty()) name += ' ';
  return name + version;
}

std::string os_description() {
  std::string distribution;
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    const auto text = read_file(path);
    if (text && text.value()) {
      distribution = distribution_name(*text.value());
      break;
    }
  }
  std::string kernel;
  if (utsname names{}; uname(&names) == 0) kernel = std::string(names.sysname) + ' ' + names.release;
  if (distribution.empty() && kernel.empty()) return "unknown system";
  if (distribution.empty() || kernel.empty()) return distribution + kernel;
  return distribution + ", " + kernel;
}

}  // namespace platform
