// What a started program inherits, whichever way it is started and whatever
// this process holds open without close-on-exec: its standard streams only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/piped_child.h"
#include "platform/pty.h"
#include "platform/spawn.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A pipe, a listening loopback socket and a file, opened the careless way.
class InheritableDescriptors {
 public:
  InheritableDescriptors() {
    int ends[2];
    if (::pipe(ends) == 0) held_.insert(held_.end(), {ends[0], ends[1]});
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) ::listen(listening, 4);
    held_.push_back(listening);
    held_.push_back(::open("/dev/null", O_RDONLY));
  }
  ~InheritableDescriptors() {
    for (const int fd : held_) ::close(fd);
  }
  std::size_t open_count() const { return std::count_if(held_.begin(), held_.end(), [](int fd) { return fd >= 0; }); }

 private:
  std::vector<int> held_;
};

// The file's text once it exists; empty when it has not appeared in time.
std::string text_when_written(const fs::path& path) {
  zembrik::testing::eventually([&] { return fs::exists(path); }, 5s);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `sh ARGUMENTS`; keeps what must live while it runs.
using Start = std::function<Result<std::shared_ptr<void>>(const std::vector<std::string>&)>;

TEST(ChildStartTest, ChildrenInheritOnlyTheirStandardStreams) {
  const InheritableDescriptors held;
  ASSERT_EQ(held.open_count(), 4u);
  const zembrik::testing::TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  const fs::path& folder = temp.path();

  const std::vector<std::pair<std::string, Start>> starts = {
      {"pty",
       [](const std::vector<std::string>& arguments) -> Result<std::shared_ptr<void>> {
         auto started = pty_start({"/bin/sh", arguments, std::nullopt, {}}, {80, 24});
         if (!started) return Error{started.error()};
         return std::shared_ptr<void>(std::make_shared<PtyProcess>(std::move(started).value()));
       }},
      {"detached",
       [](const std::vector<std::string>& arguments) -> Result<std::shared_ptr<void>> {
         if (const Status started = spawn_detached("sh", arguments); !started) return Error{started.error()};
         return std::shared_ptr<void>();
       }},
  };
  for (const auto& [name, start] : starts) {
    // sh lists its own descriptors while it waits for ls, so none of ls's are among them.
    const fs::path listing = folder / name;
    const auto running = start({"-c", "exec > \"$0.part\"; ls /proc/$$/fd; mv \"$0.part\" \"$0\"", listing.string()});
    ASSERT_TRUE(running) << name << ": " << running.error();
    EXPECT_EQ(text_when_written(listing), "0\n1\n2\n") << name;
  }
}

// Taking on another user, a whole environment and a folder of its own; its standard
// error left out. Needs root, as the service that starts agents has.
TEST(ChildStartTest, PipedChildRunsAsTheGivenUserWithItsOwnEnvironment) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const InheritableDescriptors held;
  auto started = start_piped({"/bin/sh",
                              {"-c", "/usr/bin/id -u; /usr/bin/id -G; echo \"$MARK\"; pwd; /bin/ls /proc/$$/fd"},
                              {},
                              true,
                              std::vector<std::string>{"MARK=only"},
                              ChildIdentity{65534, 65534, {65534}},
                              "/",
                              false});
  ASSERT_TRUE(started) << started.error();
  auto& process = started.value();
  EXPECT_FALSE(process.errors);
  process.input.reset();
  std::string text;
  char chunk[256];
  ssize_t got;
  while ((got = ::read(process.output.get(), chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  EXPECT_EQ(process.child->wait(5s), 0);
  EXPECT_EQ(text, "65534\n65534\nonly\n/\n0\n1\n2\n");
}

// The permission bits on the way to a program, as another user meets them.
TEST(FirstBarrierTest, NamesTheFirstFolderOrFileTheUserMayNotPass) {
  zembrik::testing::TempFolder temp;
  const fs::path open = temp / "open", shut = temp / "shut", group = temp / "group";
  for (const auto& [folder, mode] : {std::pair{open, 0755}, {shut, 0700}, {group, 0710}}) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
    for (const auto& [name, file_mode] : {std::pair{"run", 0755}, {"plain", 0644}}) {
      std::ofstream(folder / name) << "#!/bin/sh\n";
      ASSERT_EQ(::chmod((folder / name).c_str(), static_cast<mode_t>(file_mode)), 0);
    }
  }
  ::chmod(temp.path().c_str(), 0755);
  const ChildIdentity other{::getuid() + 1, ::getgid() + 1, {}}, member{::getuid() + 1, 65533, {::getgid()}},
      root{0, 0, {}};
  struct Case {
    fs::path program;
    ChildIdentity who;
    std::optional<fs::path> barrier;
  };
  const std::vector<Case> cases{
      {open / "run", other, std::nullopt},
      {open / "plain", other, open / "plain"},
      {shut / "run", other, shut},
      {group / "run", other, group},
      {group / "run", member, std::nullopt},
      {shut / "run", root, std::nullopt},
      {shut / "plain", root, shut / "plain"},
      {temp / "missing", other, temp / "missing"},
  };
  for (const Case& c : cases) EXPECT_EQ(first_barrier(c.program, c.who), c.barrier) << c.program << " uid " << c.who.uid;
}

}  // namespace
}  // namespace platform
