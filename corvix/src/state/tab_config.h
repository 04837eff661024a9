// The connection record of one tab, its component records and their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"

namespace corvix {

using Json = record::Json;

enum class ShellType : std::uint8_t { cmd, powershell, wsl, zsh, bash, ssh, ftp, ftps, rdp, desk };

enum class SplitOrientation : std::uint8_t { horizontal, vertical };

struct SshPortForward {
  std::string id;
  std::string type;
  std::optional<std::string> localHost;
  std::optional<std::uint16_t> localPort;
  std::optional<std::string> remoteHost;
  std::optional<std::uint16_t> remotePort;
  bool enabled = false;

  bool operator==(const SshPortForward&) const = default;
};

struct SplitPaneLayout {
  SplitOrientation orientation = SplitOrientation::horizontal;
  std::vector<std::string> panes;
  std::string activePaneId;

  bool operator==(const SplitPaneLayout&) const = default;
};

struct TabConfig {
  std::string id;
  std::string name;
  ShellType shellType = ShellType::cmd;
  std::string cwd;
  bool neverClose = false;
  std::optional<std::string> groupId;
  std::optional<std::string> autoExecScript;
  std::optional<std::string> wslDistro;
  std::optional<std::string> sshHost;
  std::optional<std::uint16_t> sshPort;
  std::optional<std::string> sshUser;
  std::optional<std::string> sshFileProtocol;
  std::optional<std::string> sshPassword;
  std::optional<std::string> sshAuthMethod;
  std::optional<std::string> sshPrivateKeyPath;
  std::optional<std::string> sshPassphrase;
  std::optional<std::string> sshJumpHost;
  std::optional<std::uint16_t> sshJumpPort;
  std::optional<std::string> sshJumpUser;
  std::optional<std::string> sshHostKeyFingerprint;
  std::optional<std::string> sshJumpHostKeyFingerprint;
  std::optional<std::vector<SshPortForward>> sshPortForwards;
  std::optional<bool> sshAgentForward;
  std::optional<std::string> sftpRemotePath;
  std::optional<std::string> sftpLocalPath;
  std::optional<std::string> ftpHost;
  std::optional<std::uint16_t> ftpPort;
  std::optional<std::string> ftpUser;
  std::optional<std::string> ftpPassword;
  std::optional<bool> ftpPassive;
  std::optional<std::string> ftpEncoding;
  std::optional<std::string> ftpRemotePath;
  std::optional<std::string> ftpLocalPath;
  std::optional<std::string> rdpHost;
  std::optional<std::uint16_t> rdpPort;
  std::optional<std::string> rdpDomain;
  std::optional<std::string> rdpUser;
  std::optional<std::string> rdpPassword;
  std::optional<std::string> rdpDeviceId;
  std::optional<std::string> rdpResolution;
  std::optional<std::string> rdpDriveRedirect;
  std::optional<std::string> deskRoom;
  std::optional<std::string> deskRelay;
  std::optional<std::string> deskRelayWss;
  std::optional<std::string> deskToken;
  std::optional<std::string> deskDeviceId;
  std::optional<std::uint16_t> deskQuality;
  std::optional<SplitPaneLayout> splitLayout;
  std::optional<std::string> sessionLogMode;

  bool operator==(const TabConfig&) const = default;
};

// ShellType
Result<ShellType> shell_type_variant_index(std::string_view name);
Result<ShellType> shell_type_from_json(std::string_view text);
Result<ShellType> shell_type_from_content(const Json& value);
Json shell_type_to_value(ShellType type);
std::string shell_type_to_json(ShellType type);

// SshPortForward: field index 0 to 6, 7 for any other key.
std::size_t ssh_port_forward_field_index(std::string_view key);
Json port_forward_to_value(const SshPortForward& forward);
std::string port_forward_to_json(const SshPortForward& forward);
std::string port_forward_to_json_pretty(const SshPortForward& forward);

// SplitPaneLayout: field index 0 to 2, 3 for any other key.
std::size_t split_pane_layout_field_index(std::string_view key);
Json split_pane_layout_to_value(const SplitPaneLayout& layout);
std::string split_pane_layout_to_json(const SplitPaneLayout& layout);
std::string split_pane_layout_to_json_pretty(const SplitPaneLayout& layout);
Json split_orientation_to_value(SplitOrientation orientation);

// TabConfig: field index 0 to 48, 49 for any other key.
std::size_t tab_config_field_index(std::string_view key);
// From JSON text (the state file), with line and column in every message.
Result<TabConfig> tab_config_from_json_text(std::string_view text);
// From a parsed value that stays as it is (command arguments).
Result<TabConfig> tab_config_from_json_ref(const Json& value);
// From a parsed value whose texts are moved out (an imported configuration).
Result<TabConfig> tab_config_from_json_value(Json&& value);
Json tab_config_to_value(const TabConfig& config);
std::string tab_config_to_json(const TabConfig& config);
std::string tab_config_to_json_pretty(const TabConfig& config);

}  // namespace corvix

namespace zembrik::record {

template <>
struct EnumNames<corvix::ShellType> {
  static constexpr std::array<std::string_view, 10> names{"cmd", "powershell", "wsl", "zsh", "bash",
                                                          "ssh", "ftp",        "ftps", "rdp", "desk"};
};

template <>
struct EnumNames<corvix::SplitOrientation> {
  static constexpr std::array<std::string_view, 2> names{"horizontal", "vertical"};
};

ZEMBRIK_RECORD(corvix::SshPortForward, id, type, localHost, localPort, remoteHost, remotePort, enabled);

ZEMBRIK_RECORD(corvix::SplitPaneLayout, orientation, panes, activePaneId);

ZEMBRIK_RECORD(corvix::TabConfig, id, name, (shellType, defaulted), (cwd, defaulted), (neverClose, defaulted), groupId,
               autoExecScript, wslDistro, sshHost, sshPort, sshUser, sshFileProtocol, sshPassword, sshAuthMethod,
               sshPrivateKeyPath, sshPassphrase, sshJumpHost, sshJumpPort, sshJumpUser, sshHostKeyFingerprint,
               sshJumpHostKeyFingerprint, sshPortForwards, sshAgentForward, sftpRemotePath, sftpLocalPath, ftpHost,
               ftpPort, ftpUser, ftpPassword, ftpPassive, ftpEncoding, ftpRemotePath, ftpLocalPath, rdpHost, rdpPort,
               rdpDomain, rdpUser, rdpPassword, rdpDeviceId, rdpResolution, rdpDriveRedirect, deskRoom, deskRelay,
               deskRelayWss, deskToken, deskDeviceId, deskQuality, splitLayout, sessionLogMode);
static_assert(Describe<corvix::TabConfig>::fields.size() == 49);

}  // namespace zembrik::record
