#include "host/desktop/tray_menu.h"

namespace corvix::tray {

MenuLabels menu_labels(std::string_view language) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (language.size() >= 2 && lower(language[0]) == 'e' && lower(language[1]) == 'n') return {"Open ZembrikShell", "Quit"};
  return {"打开主窗口", "退出"};
}

}  // namespace corvix::tray
