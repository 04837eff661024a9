// The small SSH helpers whose texts reach the user: mode strings of listings,
// quoted words and remote paths, jump-host pieces and hop labels.
#include <gtest/gtest.h>

#include "ssh/connection/ssh_target.h"
#include "ssh/exec/shell_quote.h"
#include "transfer/common/unix_mode.h"
#include "transfer/ssh/scp.h"
#include "transfer/ssh/sftp_tree.h"

namespace corvix::ssh {
namespace {

TEST(UnixMode, TypeLetterAndNinePermissionLettersWithoutSpecialBits) {
  const std::vector<std::pair<std::uint32_t, std::string>> cases{
      {0100644, "-rw-r--r--"}, {0040755, "drwxr-xr-x"}, {0120777, "lrwxrwxrwx"}, {0104755, "-rwxr-xr-x"},
      {04755, "-rwxr-xr-x"},   {0755, "-rwxr-xr-x"},    {0102644, "-rw-r--r--"}, {0041777, "drwxrwxrwx"},
      {0107000, "----------"}, {0010600, "prw-------"}, {0020620, "crw--w----"}, {0060660, "brw-rw----"},
      {0140755, "srwxr-xr-x"}, {0170777, "-rwxrwxrwx"}, {0, "----------"},
  };
  for (const auto& [mode, text] : cases) EXPECT_EQ(transfer::format_unix_mode(mode), text) << std::oct << mode;
}

TEST(RemoteText, QuotedWordsAndJoinedPaths) {
  const std::vector<std::pair<std::string, std::string>> quoted{
      {"it's", "'it'\\''s'"}, {"", "''"}, {"a b;$(x)", "'a b;$(x)'"}, {"''", "''\\'''\\'''"}};
  for (const auto& [text, word] : quoted) EXPECT_EQ(shell_quote(text), word) << text;

  const std::vector<std::tuple<std::string, std::string, std::string>> joined{
      {"/", "a", "/a"}, {"/home/u/", "a", "/home/u//a"}, {"/home/u", "a", "/home/u/a"}, {"", "a", "/a"}};
  for (const auto& [folder, name, path] : joined) EXPECT_EQ(transfer::join_remote_path(folder, name), path) << folder;
}

TEST(RemoteText, AFilePathSplitsIntoFolderAndName) {
  using Split = std::pair<std::string, std::string>;
  const std::vector<std::pair<std::string, std::optional<Split>>> cases{
      {"/home/u/a.txt", Split{"/home/u", "a.txt"}}, {"/a.txt", Split{"/", "a.txt"}}, {"a.txt", Split{".", "a.txt"}},
      {"/srv/dir/", Split{"/srv", "dir"}},          {"/", std::nullopt},          {"///", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, split] : cases) {
    const auto got = transfer::split_remote_file_path(path);
    if (split) {
      ASSERT_TRUE(got) << path << ": " << got.error();
      EXPECT_EQ(got.value(), *split) << path;
    } else {
      ASSERT_FALSE(got) << path;
      EXPECT_EQ(got.error(), "Remote path must point to a file") << path;
    }
  }
}

TEST(JumpTarget, PiecesAsTheTabWritesThem) {
  struct Case {
    std::string piece;
    std::optional<SshHop> hop;
  };
  const std::vector<Case> cases{
      {"admin@10.0.0.5:2222", SshHop{"10.0.0.5", "admin", 2222}},
      {"bastion", SshHop{"bastion", "ops", 22}},
      {"a@b@gw", SshHop{"gw", "a@b", 22}},
      {"[fe80::1]:2200", SshHop{"fe80::1", "ops", 2200}},
      {"[fd00::1]", SshHop{"fd00::1", "ops", 22}},
      {"[fd00::1]x", SshHop{"fd00::1", "ops", 22}},
      {"fe80::1", SshHop{"fe80::1", "ops", 22}},
      {"gw:abc", SshHop{"gw", "ops", 22}},
      {"gw:0", SshHop{"gw", "ops", 0}},
      {"gw:+2200", SshHop{"gw", "ops", 2200}},
      {"gw:70000", SshHop{"gw", "ops", 22}},
      {"@gw", SshHop{"gw", "ops", 22}},
      {" me @ gw : 2 ", SshHop{"gw", "me", 22}},
      {"admin@", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ssh_target(c.piece, "ops", 22), c.hop) << c.piece;
}

TEST(JumpTarget, ChainDefaultsAndHopLabels) {
  // Hop 1 keeps its own user and port, hop 2 takes the target user and port 22.
  const auto chain = jump_chain("ops@b1:2222, b2", std::nullopt, std::nullopt, "root");
  EXPECT_EQ(chain, (std::vector<SshHop>{{"b1", "ops", 2222}, {"b2", "root", 22}}));
  EXPECT_EQ(hop_label(2, chain[1]), "jump host #2 (b2:22)");
  EXPECT_EQ(jump_chain(" , ,", std::string("jumper"), 2200, "root"), std::vector<SshHop>{});
  EXPECT_EQ(jump_chain("b1", std::string("  "), 2200, "root"), (std::vector<SshHop>{{"b1", "root", 2200}}));
  EXPECT_EQ(jump_chain("b1", std::string(" j "), std::nullopt, "root"), (std::vector<SshHop>{{"b1", "j", 22}}));
}

}  // namespace
}  // namespace corvix::ssh
