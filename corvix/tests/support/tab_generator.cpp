#include "tab_generator.h"

namespace corvix::testing {

namespace {

std::string random_text(std::mt19937& rng) {
  static const char* const pieces[] = {"a", "host", "\"", "\\", "/", "\t", "\n", "\x01", "\x1f", "\x7f",
                                       "é", "桌面", "🔒", " ", "id", "C:\\Users\\x"};
  std::uniform_int_distribution<int> length(0, 6);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::string out;
  for (int i = length(rng); i > 0; --i) out += pieces[piece(rng)];
  return out;
}

template <class T, class Make>
std::optional<T> maybe(std::mt19937& rng, Make make) {
  if (std::bernoulli_distribution(0.5)(rng)) return std::nullopt;
  return make();
}

}  // namespace

TabConfig full_tab(std::size_t n) {
  const std::string k = std::to_string(n);
  const auto port = static_cast<std::uint16_t>(1000 + n % 60000);
  TabConfig t;
  t.id = "tab-3f2a9c1e-7b4d-4e8a-9c1f-" + std::string(12 - std::min<std::size_t>(12, k.size()), '0') + k;
  t.name = "Production server " + k;
  t.shellType = static_cast<ShellType>(n % 10);
  t.cwd = "/home/operator/projects/service-" + k;
  t.neverClose = n % 2 == 0;
  t.groupId = "group-1700000000" + k;
  t.autoExecScript = "/home/operator/scripts/start-" + k + ".sh";
  t.wslDistro = "Debian";
  t.sshHost = "host-" + k + ".example.internal";
  t.sshPort = port;
  t.sshUser = "deploy";
  t.sshFileProtocol = "sftp";
  t.sshPassword = "s3cr3t-\"quoted\"-" + k;
  t.sshAuthMethod = "password";
  t.sshPrivateKeyPath = "~/.ssh/id_ed25519";
  t.sshPassphrase = "passphrase " + k;
  t.sshJumpHost = "jump@bastion-1.example.internal:2222,bastion-2.example.internal";
  t.sshJumpPort = 22;
  t.sshJumpUser = "jumper";
  t.sshHostKeyFingerprint = "SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8";
  t.sshJumpHostKeyFingerprint = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
  t.sshPortForwards = std::vector<SshPortForward>{
      {"forward-1700000000001", "local", "127.0.0.1", 8080, "127.0.0.1", 80, true},
      {"forward-1700000000002", "dynamic", "127.0.0.1", 1080, std::nullopt, std::nullopt, false},
  };
  t.sshAgentForward = true;
  t.sftpRemotePath = "/var/www/site-" + k;
  t.sftpLocalPath = "/home/operator/Desktop";
  t.ftpHost = "ftp.example.internal";
  t.ftpPort = 21;
  t.ftpUser = "uploader";
  t.ftpPassword = "ftp-pass-" + k;
  t.ftpPassive = true;
  t.ftpEncoding = "utf-8";
  t.ftpRemotePath = "/";
  t.ftpLocalPath = "/home/operator/Downloads";
  t.rdpHost = "10.0.0." + std::to_string(n % 250);
  t.rdpPort = 3389;
  t.rdpDomain = "CORP";
  t.rdpUser = "administrator";
  t.rdpPassword = "rdp\\pass\t" + k;
  t.rdpDeviceId = "device-" + k;
  t.rdpResolution = "1920x1080";
  t.rdpDriveRedirect = "downloads";
  t.deskRoom = "room-" + k;
  t.deskRelay = "relay.example.internal:7443";
  t.deskRelayWss = "wss://relay.example.internal/ws";
  t.deskToken = "ticket-" + k;
  t.deskDeviceId = "device-" + k;
  t.deskQuality = 2;
  t.splitLayout = SplitPaneLayout{SplitOrientation::vertical, {"main", "pane-1700000000000-1"}, "main"};
  t.sessionLogMode = "commands";
  return t;
}

TabConfig random_tab(std::mt19937& rng) {
  auto text = [&] { return random_text(rng); };
  auto port = [&] { return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65535)(rng)); };
  auto flag = [&] { return std::bernoulli_distribution(0.5)(rng); };
  auto opt_text = [&] { return maybe<std::string>(rng, text); };
  auto opt_port = [&] { return maybe<std::uint16_t>(rng, port); };
  auto opt_flag = [&] { return maybe<bool>(rng, flag); };

  TabConfig t;
  t.id = text();
  t.name = text();
  t.shellType = static_cast<ShellType>(std::uniform_int_distribution<int>(0, 9)(rng));
  t.cwd = text();
  t.neverClose = flag();
  for (auto* field : {&t.groupId, &t.autoExecScript, &t.wslDistro, &t.sshHost}) *field = opt_text();
  t.sshPort = opt_port();
  for (auto* field : {&t.sshUser, &t.sshFileProtocol, &t.sshPassword, &t.sshAuthMethod, &t.sshPrivateKeyPath,
                      &t.sshPassphrase, &t.sshJumpHost})
    *field = opt_text();
  t.sshJumpPort = opt_port();
  for (auto* field : {&t.sshJumpUser, &t.sshHostKeyFingerprint, &t.sshJumpHostKeyFingerprint}) *field = opt_text();
  t.sshPortForwards = maybe<std::vector<SshPortForward>>(rng, [&] {
    std::vector<SshPortForward> list(std::uniform_int_distribution<std::size_t>(0, 3)(rng));
    for (auto& f : list) f = {text(), text(), opt_text(), opt_port(), opt_text(), opt_port(), flag()};
    return list;
  });
  t.sshAgentForward = opt_flag();
  for (auto* field : {&t.sftpRemotePath, &t.sftpLocalPath, &t.ftpHost}) *field = opt_text();
  t.ftpPort = opt_port();
  for (auto* field : {&t.ftpUser, &t.ftpPassword}) *field = opt_text();
  t.ftpPassive = opt_flag();
  for (auto* field : {&t.ftpEncoding, &t.ftpRemotePath, &t.ftpLocalPath, &t.rdpHost}) *field = opt_text();
  t.rdpPort = opt_port();
  for (auto* field : {&t.rdpDomain, &t.rdpUser, &t.rdpPassword, &t.rdpDeviceId, &t.rdpResolution,
                      &t.rdpDriveRedirect, &t.deskRoom, &t.deskRelay, &t.deskRelayWss, &t.deskToken,
                      &t.deskDeviceId})
    *field = opt_text();
  t.deskQuality = opt_port();
  t.splitLayout = maybe<SplitPaneLayout>(rng, [&] {
    SplitPaneLayout layout;
    layout.orientation = flag() ? SplitOrientation::horizontal : SplitOrientation::vertical;
    layout.panes.resize(std::uniform_int_distribution<std::size_t>(0, 3)(rng));
    for (auto& pane : layout.panes) pane = text();
    layout.activePaneId = text();
    return layout;
  });
  t.sessionLogMode = opt_text();
  return t;
}

std::string full_tabs_text(std::size_t count) {
  std::vector<TabConfig> tabs;
  tabs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) tabs.push_back(full_tab(i));
  return record::to_text(tabs, record::Style::pretty);
}

}  // namespace corvix::testing
