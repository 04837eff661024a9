#include "transfer/ftp/connect_tab.h"

#include "base/unicode_text.h"
#include "state/state_file.h"

namespace corvix::transfer::ftp {

Result<FtpSettings> ftp_settings_of_tab(const AppState& state, std::string_view tab_id) {
  const TabConfig* tab = nullptr;
  for (const auto& candidate : state.tabs)
    if (candidate.id == tab_id) {
      tab = &candidate;
      break;
    }
  if (!tab) return Error{"FTP tab configuration not found"};
  if (tab->shellType != ShellType::ftp && tab->shellType != ShellType::ftps)
    return Error{"Tab is not configured as FTP/FTPS"};
  FtpSettings settings;
  settings.host = std::string(zembrik::trim_white_space(tab->ftpHost.value_or("")));
  if (settings.host.empty()) return Error{"FTP host is not configured"};
  settings.secure = tab->shellType == ShellType::ftps;
  settings.port = tab->ftpPort.value_or(settings.secure ? 990 : 21);
  settings.implicit_tls = settings.secure && settings.port == 990;
  settings.user = tab->ftpUser.value_or("");
  settings.password = tab->ftpPassword.value_or("");
  settings.encoding = tab->ftpEncoding.value_or("utf-8");
  if (!tab->ftpPassive.value_or(true)) return Error{"Active FTP mode is not supported yet. Please enable passive mode."};
  return settings;
}

Result<FtpSession> ftp_connect_tab(std::string_view tab_id) {
  const auto settings = ftp_settings_of_tab(store::load_state(), tab_id);
  if (!settings) return settings.failure();
  return FtpSession::connect(settings.value());
}

}  // namespace corvix::transfer::ftp
