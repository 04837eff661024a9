#include "rdp/clip/file_list.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace corvix::rdp::clip {

std::optional<std::string> relative_to_folder(std::string_view path, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty() || path.size() <= folder.size() + 1 || !path.starts_with(folder) || path[folder.size()] != '/')
    return std::nullopt;
  const std::string_view rest = path.substr(folder.size() + 1);
  std::size_t start = 0;
  while (start <= rest.size()) {
    const auto end = std::min(rest.find('/', start), rest.size());
    const std::string_view part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    start = end + 1;
  }
  return std::string(rest);
}

std::optional<std::string> strip_copy_suffix(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = path.substr(name_at);
  const auto underscore = name.rfind('_');
  if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 == name.size()) return std::nullopt;
  if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(underscore) + 1, name.end(),
                   [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  return std::string(path.substr(0, name_at + underscore));
}

std::vector<std::size_t> shortest_first(const std::vector<std::string>& entries) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].size() < entries[b].size(); });
  return order;
}

void rewrite_below(std::vector<std::string>& entries, std::string_view old_path, std::string_view new_path) {
  const std::string prefix = std::string(old_path) + "/";
  for (std::string& entry : entries)
    if (entry.starts_with(prefix)) entry = std::string(new_path) + "/" + entry.substr(prefix.size());
}

std::vector<std::string> without_nested(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  for (const std::string& e : entries) {
    const bool nested = std::any_of(entries.begin(), entries.end(), [&](const std::string& f) {
      return f.size() < e.size() && e.starts_with(f) && e[f.size()] == '/';
    });
    if (!nested) kept.push_back(e);
  }
  return kept;
}

}  // namespace corvix::rdp::clip
