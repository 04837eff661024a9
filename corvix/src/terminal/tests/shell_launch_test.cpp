// What each local tab kind starts, and the integration files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "terminal/shell_launch/shell_launch.h"
#include "terminal_fixture.h"

namespace corvix {
namespace {

using Args = std::vector<std::string>;

TabConfig tab(ShellType type) {
  TabConfig t;
  t.id = "t";
  t.name = "n";
  t.shellType = type;
  return t;
}

CmdAlias alias(std::string name, std::string command, bool enabled = true) { return {"id-" + name, name, command, enabled, {}}; }

TEST(ShellLaunch, CmdArgumentsScriptsAndAliases) {
  const Args chcp{"/k", "chcp", "65001", ">", "nul"};
  auto with = [&](Args more) {
    Args all = chcp;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  EXPECT_EQ(build_local_shell_launch(tab(ShellType::cmd), {false, {}}, true), (LocalShellLaunch{"cmd.exe", chcp, {}}));

  TabConfig scripted = tab(ShellType::cmd);
  scripted.autoExecScript = "  C:\\My Scripts\\init.bat ";
  auto launch = build_local_shell_launch(scripted, {}, true);
  EXPECT_EQ(launch.arguments, with({"&", "call", "C:\\My Scripts\\init.bat"}));
  EXPECT_EQ(windows_command_line(launch.program, launch.arguments),
            "cmd.exe /k chcp 65001 > nul & call \"C:\\My Scripts\\init.bat\"");
  scripted.autoExecScript = "a&b.bat";
  EXPECT_EQ(build_local_shell_launch(scripted, {}, true).arguments, with({"&", "call", "a^&b.bat"}));

  const CmdAliasSettings aliases{true,
                                 {alias("clear", "cls"), alias("1ls", "dir"), alias("my alias", "dir"), alias("ls!", "dir"),
                                  alias("blank", "  "), alias("off", "dir", false), alias("ll", "dir   /w   $*"),
                                  alias("chain", "dir & del x"), alias("pipe", "type a | more"), alias("redir", "dir > out"),
                                  alias("caret", "echo ^x")}};
  EXPECT_EQ(cmd_alias_doskey_commands(aliases.aliases), (Args{"doskey clear=cls", "doskey ll=dir   /w   $*"}));
  launch = build_local_shell_launch(tab(ShellType::cmd), aliases, true);
  EXPECT_EQ(windows_command_line(launch.program, launch.arguments),
            "cmd.exe /k chcp 65001 > nul & doskey clear=cls & doskey ll=dir /w $*");
  EXPECT_EQ(build_local_shell_launch(tab(ShellType::cmd), {true, {alias("1ls", "dir")}}, true).arguments, chcp);
  EXPECT_EQ(build_local_shell_launch(tab(ShellType::cmd), {false, aliases.aliases}, true).arguments, chcp);
}

TEST(ShellLaunch, WindowsCommandLineQuoting) {
  EXPECT_EQ(windows_command_line("p", {"", "a b", "say \"hi\"", "tail\\", "in\\\"q", "plain\\x"}),
            "p \"\" \"a b\" \"say \\\"hi\\\"\" tail\\ \"in\\\\\\\"q\" plain\\x");
}

TEST(ShellLaunch, PowerShellAndWsl) {
  const auto off = build_local_shell_launch(tab(ShellType::powershell), {}, false);
  ASSERT_EQ(off.arguments.size(), 4u);
  EXPECT_EQ(off.program, "powershell.exe");
  EXPECT_EQ(off.arguments.back(),
            "[Console]::InputEncoding=[System.Text.UTF8Encoding]::new(); [Console]::OutputEncoding=[System.Text.UTF8Encoding]::new(); "
            "$OutputEncoding=[System.Text.UTF8Encoding]::new();");
  const auto on = build_local_shell_launch(tab(ShellType::powershell), {}, true);
  ASSERT_EQ(on.arguments.size(), 4u);
  const std::string& command = on.arguments[3];
  EXPECT_EQ(command.rfind(off.arguments[3] + ";$global:__zembrikPromptOnce = $false\n", 0), 0u);
  EXPECT_EQ(std::count(command.begin(), command.end(), '\n'), 18);
  EXPECT_TRUE(command.ends_with("\n  $out\n}"));

  EXPECT_EQ(wsl_path_from_windows("C:\\Users\\me\\"), "/mnt/c/Users/me");
  EXPECT_EQ(wsl_path_from_windows("D:\\"), "/mnt/d");
  EXPECT_EQ(wsl_path_from_windows("x"), "");
  TabConfig wsl = tab(ShellType::wsl);
  wsl.cwd = "C:\\Users\\me\\";
  wsl.wslDistro = "";
  EXPECT_EQ(build_local_shell_launch(wsl, {}, false).arguments, (Args{"--cd", "/mnt/c/Users/me"}));
  wsl.cwd = "x";
  wsl.wslDistro = "Debian";
  EXPECT_EQ(build_local_shell_launch(wsl, {}, false).arguments, (Args{"-d", "Debian"}));
}

class PosixLaunch : public ::testing::Test {
 protected:
  testing::TempDataHome data_;
  testing::ScopedEnv tmp_{"TMPDIR", data_.root().string()};
};

TEST_F(PosixLaunch, BashAndZshWithAndWithoutIntegration) {
  const auto dir = shell_integration_dir();
  EXPECT_EQ(dir, data_.root() / ("zembrik-shell-integration-" + std::to_string(::getuid())));
  TabConfig bash = tab(ShellType::bash);
  bash.autoExecScript = " ";
  EXPECT_EQ(build_local_shell_launch(bash, {}, true), (LocalShellLaunch{"/bin/bash", {"--rcfile", (dir / "bash.sh").string(), "-i"}, {}}));
  bash.autoExecScript = " /s.sh ";
  EXPECT_EQ(build_local_shell_launch(bash, {}, true).arguments,
            (Args{"-c", R"(source -- "$1"; exec "$0" --rcfile "$2" -i)", "/bin/bash", "/s.sh", (dir / "bash.sh").string()}));
  EXPECT_EQ(build_local_shell_launch(bash, {}, false).arguments, (Args{"-l", "-c", R"(source -- "$1"; exec "$0" -l)", "/bin/bash", "/s.sh"}));

  TabConfig zsh = tab(ShellType::zsh);
  zsh.autoExecScript = "/s.sh";
  testing::ScopedEnv zdot("ZDOTDIR", "/home/me/zconf");
  const auto z = build_local_shell_launch(zsh, {}, true);
  EXPECT_EQ(z.arguments, (Args{"-l", "-i"}));
  const std::string ours = (dir / "zdot").string();
  EXPECT_EQ(z.environment, (std::vector<std::pair<std::string, std::string>>{
                               {"_ZEMBRIK_ORIG_ZDOTDIR", "/home/me/zconf"}, {"_ZEMBRIK_TEMP_ZDOTDIR", ours}, {"ZDOTDIR", ours}}));
  ::unsetenv("ZDOTDIR");
  testing::ScopedEnv home("HOME", "/home/me");
  EXPECT_EQ(build_local_shell_launch(zsh, {}, true).environment.front().second, "/home/me");
  EXPECT_EQ(build_local_shell_launch(zsh, {}, false).arguments, (Args{"-l", "-c", R"(source -- "$1"; exec "$0" -l)", "/bin/zsh", "/s.sh"}));
  EXPECT_EQ(build_local_shell_launch(tab(ShellType::ssh), {}, true), LocalShellLaunch{});
}

TEST_F(PosixLaunch, IntegrationFilesArePrivateAndRewrittenTheSame) {
  const auto paths = write_shell_integration_scripts();
  ASSERT_TRUE(paths);
  const std::string bash = testing::read_text(paths->bash_rc);
  EXPECT_EQ(bash.rfind("[ -r /etc/profile ] && . /etc/profile\nif   [ -r \"$HOME/.bash_profile\" ]", 0), 0u);
  EXPECT_NE(bash.find("fi\n\n# --- ZembrikShell OSC 133 integration (appended, never overrides) ---\n"), std::string::npos);
  EXPECT_NE(bash.find("__zembrik_133() { printf '\\033]133;%s\\007' \"$1\"; }\n"), std::string::npos);
  EXPECT_TRUE(bash.ends_with("  if [[ \"$PS1\" != *'133;B'* ]]; then PS1=\"\\[${__zembrik_B}\\]$PS1\"; fi\nfi\n"));
  EXPECT_EQ(testing::read_text(paths->wsl_rc).rfind("[ -r /etc/bash.bashrc ] && . /etc/bash.bashrc\n[ -r \"$HOME/.bashrc\" ]", 0), 0u);
  const std::string zshenv = testing::read_text(paths->zdotdir / ".zshenv");
  EXPECT_TRUE(zshenv.ends_with("ZDOTDIR=\"${_ZEMBRIK_TEMP_ZDOTDIR:-$ZDOTDIR}\"\nfi"));
  EXPECT_TRUE(testing::read_text(paths->zdotdir / ".zshrc").rfind("if [ -n \"${_ZEMBRIK_ORIG_ZDOTDIR:-}\" ]; then\n  ZDOTDIR=", 0) == 0);

  struct stat info{};
  ASSERT_EQ(::stat(shell_integration_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_TRUE(write_shell_integration_scripts());
  EXPECT_EQ(testing::read_text(paths->bash_rc), bash);

  // A folder that others may write is not ours to use: no integration.
  ASSERT_EQ(::chmod(shell_integration_dir().c_str(), 0777), 0);
  EXPECT_FALSE(write_shell_integration_scripts());
  EXPECT_EQ(build_local_shell_launch(tab(ShellType::bash), {}, true).arguments, (Args{"-l"}));
  EXPECT_EQ(build_local_shell_launch(tab(ShellType::zsh), {}, true), (LocalShellLaunch{"/bin/zsh", {"-l", "-i"}, {}}));
}

TEST_F(PosixLaunch, NoWritableTemporaryFolderMeansNoIntegration) {
  testing::ScopedEnv missing("TMPDIR", (data_.root() / "missing").string());
  EXPECT_FALSE(write_shell_integration_scripts());
  EXPECT_EQ(build_local_shell_launch(tab(ShellType::bash), {}, true).arguments, (Args{"-l"}));
}

TEST(ShellLaunch, WorkingFolderFallsBackToHome) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / ("corvix-home-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "work");
  const std::string file = (home / "file.txt").string();
  { std::ofstream(file) << "x"; }
  const char* saved = std::getenv("HOME");
  const std::string before = saved ? saved : "";
  ::setenv("HOME", home.c_str(), 1);
  const struct {
    std::string cwd, expected;
  } cases[] = {
      {"", home.string()},
      {(home / "work").string(), (home / "work").string()},
      {(home / "missing").string(), home.string()},
      {file, home.string()},
  };
  for (const auto& c : cases) EXPECT_EQ(local_shell_working_folder(c.cwd), c.expected) << c.cwd;
  ::setenv("HOME", "relative/home", 1);  // not a usable home: the account's own is taken
  EXPECT_NE(user_home_folder(), "relative/home");
  if (saved) ::setenv("HOME", before.c_str(), 1); else ::unsetenv("HOME");
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace corvix
