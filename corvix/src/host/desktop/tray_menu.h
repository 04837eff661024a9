// The tray icon's fixed texts and menu, chosen by the workspace language.
#pragma once

#include <string_view>

namespace corvix::tray {

inline constexpr std::string_view kIconId = "zembrik-main";
inline constexpr std::string_view kTooltip = "Zembrik云终端 ZembrikShell";
inline constexpr std::string_view kShowItem = "tray_show";
inline constexpr std::string_view kExitItem = "tray_exit";

struct MenuLabels {
  std::string_view show;
  std::string_view exit;
};

// English for a language of two or more characters beginning with "en" in
// any case; Chinese otherwise, also for "system" and "".
MenuLabels menu_labels(std::string_view language);

}  // namespace corvix::tray
