#include "state/tab_config.h"

namespace corvix {

using record::Codec;
using record::Style;

Result<ShellType> shell_type_variant_index(std::string_view name) {
  if (const auto type = Codec<ShellType>::find(name)) return *type;
  return Error{Codec<ShellType>::unknown(name)};
}

Result<ShellType> shell_type_from_json(std::string_view text) { return record::from_text<ShellType>(text); }
Result<ShellType> shell_type_from_content(const Json& value) { return record::from_value<ShellType>(value); }
Json shell_type_to_value(ShellType type) { return record::to_value(type); }
std::string shell_type_to_json(ShellType type) { return record::to_text(type, Style::compact); }

std::size_t ssh_port_forward_field_index(std::string_view key) { return record::field_index<SshPortForward>(key); }
Json port_forward_to_value(const SshPortForward& forward) { return record::to_value(forward); }
std::string port_forward_to_json(const SshPortForward& forward) { return record::to_text(forward, Style::compact); }
std::string port_forward_to_json_pretty(const SshPortForward& forward) {
  return record::to_text(forward, Style::pretty);
}

std::size_t split_pane_layout_field_index(std::string_view key) { return record::field_index<SplitPaneLayout>(key); }
Json split_pane_layout_to_value(const SplitPaneLayout& layout) { return record::to_value(layout); }
std::string split_pane_layout_to_json(const SplitPaneLayout& layout) { return record::to_text(layout, Style::compact); }
std::string split_pane_layout_to_json_pretty(const SplitPaneLayout& layout) {
  return record::to_text(layout, Style::pretty);
}
Json split_orientation_to_value(SplitOrientation orientation) { return record::to_value(orientation); }

std::size_t tab_config_field_index(std::string_view key) { return record::field_index<TabConfig>(key); }
Result<TabConfig> tab_config_from_json_text(std::string_view text) { return record::from_text<TabConfig>(text); }
Result<TabConfig> tab_config_from_json_ref(const Json& value) { return record::from_value<TabConfig>(value); }
Result<TabConfig> tab_config_from_json_value(Json&& value) {
  return record::from_value<TabConfig>(std::move(value));
}
Json tab_config_to_value(const TabConfig& config) { return record::to_value(config); }
std::string tab_config_to_json(const TabConfig& config) { return record::to_text(config, Style::compact); }
std::string tab_config_to_json_pretty(const TabConfig& config) { return record::to_text(config, Style::pretty); }

}  // namespace corvix
