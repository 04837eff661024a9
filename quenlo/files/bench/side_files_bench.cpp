// A 512 MiB file through the agent's file channel over the loopback relay (a
// GET answered by the agent, received by a viewer stand-in that writes it to
// disk), against socat copying the same bytes through the same relay path.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "desk_protocol/channel_frame.h"
#include "files/file_channel.h"
#include "desk_protocol/file_frames.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

using namespace quenlo::files;
using namespace desk_protocol;
using corvix::bench::fail;

constexpr const char* kName = "side-files";
constexpr std::uint64_t kFileSize = std::uint64_t{512} << 20;

pid_t spawn(std::vector<std::string> args, int fd3 = -1, int out = -1) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, fd3 >= 0 ? 4 : 3);  // nothing else of ours reaches the child
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) fail(kName, "cannot start " + args[0]);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int connect_relay(std::uint16_t port, const std::string& line) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail(kName, "cannot reach the relay");
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) fail(kName, "relay write");
  return fd;
}

void send_frame(int fd, desk_protocol::FileFrameType type, const std::string& payload) {
  auto frame = desk_protocol::encode_channel_frame(
      static_cast<std::uint8_t>(type), std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
  const auto& bytes = frame.value();
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) fail(kName, "viewer write");
    sent += static_cast<std::size_t>(n);
  }
}

// The viewer's side of a GET: every chunk written at its place, each one acknowledged.
void receive_file(int fd, const std::string& remote, const std::filesystem::path& target) {
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  send_frame(fd, desk_protocol::FileFrameType::request, "GET\t" + remote);
  desk_protocol::ChannelReceiveBuffer buffer;
  std::vector<std::uint8_t> bytes(256 * 1024);
  std::vector<bool> have;
  std::uint64_t base = 0;
  std::uint64_t chunks = 0;
  bool sized = false;
  std::uint32_t id = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) fail(kName, "the file channel stalled");
    const ssize_t n = ::recv(fd, bytes.data(), bytes.size(), 0);
    if (n <= 0) fail(kName, "the file channel closed");
    buffer.append(std::span(bytes.data(), static_cast<std::size_t>(n)));
    for (;;) {
      auto taken = buffer.take();
      auto* frame = std::get_if<desk_protocol::ChannelFrame>(&taken);
      if (!frame) break;
      const std::string_view payload(reinterpret_cast<const char*>(frame->payload.data()), frame->payload.size());
      if (frame->type == static_cast<std::uint8_t>(desk_protocol::FileFrameType::meta) && !sized) {
        const auto meta = desk_protocol::parse_meta(payload);
        chunks = desk_protocol::chunk_count(meta.fields->size);
        have.assign(chunks, false);
        id = static_cast<std::uint32_t>(std::stoul(std::string(payload.substr(5))));
        sized = true;
      } else if (frame->type == static_cast<std::uint8_t>(desk_protocol::FileFrameType::chunk) && sized) {
        const std::uint64_t index = desk_protocol::get_u32(payload);
        if (index < chunks && !have[index]) {
          const std::string_view data = payload.substr(4);
          if (::pwrite(out, data.data(), data.size(), static_cast<off_t>(index * desk_protocol::kChunkSize)) !=
              static_cast<ssize_t>(data.size()))
            fail(kName, "write");
          have[index] = true;
        }
        while (base < chunks && have[base]) ++base;
        std::uint32_t bitmap = 0;
        for (std::uint64_t j = 0; j < desk_protocol::kAckBits; ++j)
          if (base + j < chunks && have[base + j]) bitmap |= 1U << j;
        send_frame(fd, desk_protocol::FileFrameType::ack, desk_protocol::ack_payload(static_cast<std::uint32_t>(base), bitmap));
      }
      if (sized && base == chunks) {
        send_frame(fd, desk_protocol::FileFrameType::done, desk_protocol::done_payload(id));
        ::close(out);
        return;
      }
    }
  }
}

// What the relay has done so far: its CPU time and the times it waited for
// its sockets.
struct RelayWork {
  double cpu_ms = 0;
  std::uint64_t sleeps = 0;
};

RelayWork relay_work(pid_t relay) {
  RelayWork work;
  const std::string proc = "/proc/" + std::to_string(relay);
  std::ifstream stat_file(proc + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // After the name in brackets: the state, then user and system time as the 12th and 13th fields.
  std::istringstream fields(stat.substr(std::min(stat.size(), stat.rfind(')') + 1)));
  std::string field;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) work.cpu_ms += std::stod(field) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::ifstream status(proc + "/status");
  for (std::string key; status >> key;)
    if (key == "voluntary_ctxt_switches:") status >> work.sleeps;
  return work;
}

}  // namespace

int main() {
  corvix::bench::give_up_after(kName, std::chrono::minutes(10));
  const zembrik::testing::TempFolder scratch;
  if (scratch.path().empty()) fail(kName, "no temporary folder");
  const std::filesystem::path& folder = scratch.path();
  const std::filesystem::path source = folder / "source.bin";
  {
    std::ofstream out(source, std::ios::binary);
    std::string block(1 << 20, '\0');
    std::uint64_t state = 88172645463325252ULL;
    for (std::uint64_t written = 0; written < kFileSize; written += block.size()) {
      for (char& c : block) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        c = static_cast<char>(state);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }

  // The relay, its ready line on a pipe.
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) fail(kName, "pipe");
  const pid_t relay = spawn({"/usr/bin/python3", RELAY_SCRIPT, folder.string()}, -1, ready[1]);
  ::close(ready[1]);
  std::string line;
  char c = 0;
  while (line.find('\n') == std::string::npos && ::read(ready[0], &c, 1) == 1) line += c;
  const auto tcp = line.find("\"tcp\": ");
  if (line.rfind("ready ", 0) != 0 || tcp == std::string::npos) fail(kName, "the relay did not start: " + line);
  const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(tcp + 7)));
  // Drain the relay's event lines so that it never blocks on them.
  std::thread([fd = ready[0]] {
    char sink[4096];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
  }).detach();

  quenlo::files::offered_files().replace({source.string()});
  const std::filesystem::path ours_target = folder / "ours.bin";
  const std::filesystem::path anchor_target = folder / "anchor.bin";
  int round = 0;
  // The relay's work per copy of either side.
  struct Tally {
    RelayWork work;
    int copies = 0;
  } ours_tally, anchor_tally;
  auto tallied = [relay](Tally& tally, auto& copy) {
    const RelayWork before = relay_work(relay);
    copy();
    const RelayWork after = relay_work(relay);
    tally.work.cpu_ms += after.cpu_ms - before.cpu_ms;
    tally.work.sleeps += after.sleeps - before.sleeps;
    ++tally.copies;
  };
  auto ours_copy = [&] {
    const std::string room = "ours" + std::to_string(round++);
    auto agent = FileConnection::open({"127.0.0.1:" + std::to_string(port)}, room, std::nullopt);
    if (!agent) fail(kName, "the file channel did not connect");
    const int viewer = connect_relay(port, "DESK/1 " + room + " client file\n");
    receive_file(viewer, source.string(), ours_target);
    ::close(viewer);
  };
  auto anchor_copy = [&] {
    const std::string room = "anchor" + std::to_string(round++);
    const int host = connect_relay(port, "DESK/1 " + room + " host file\n");
    const int client = connect_relay(port, "DESK/1 " + room + " client file\n");
    const pid_t receiver = spawn({"/usr/bin/socat", "-u", "-b", "262144", "FD:3", "CREATE:" + anchor_target.string()}, client);
    const pid_t sender = spawn({"/usr/bin/socat", "-u", "-b", "262144", "OPEN:" + source.string() + ",rdonly", "FD:3"}, host);
    ::close(host);
    ::close(client);
    int status = 0;
    ::waitpid(sender, &status, 0);
    ::waitpid(receiver, &status, 0);
  };
  auto ours = [&] { tallied(ours_tally, ours_copy); };
  auto anchor = [&] { tallied(anchor_tally, anchor_copy); };
  const auto figures = corvix::bench::compare(
      ours, anchor, 3, 1, corvix::bench::files_removed_and_written_back({ours_target, anchor_target}));
  ours();
  anchor();
  if (std::filesystem::file_size(ours_target) != kFileSize || std::filesystem::file_size(anchor_target) != kFileSize)
    fail(kName, "a copy came out short");
  ::kill(relay, SIGTERM);
  ::waitpid(relay, nullptr, 0);
  const double mib = static_cast<double>(kFileSize) / (1 << 20);
  std::printf("file channel %.0f MB/s, socat %.0f MB/s (512 MiB through the loopback relay)\n",
              mib * 1000 / figures.ours_ms, mib * 1000 / figures.anchor_ms);
  const auto per_copy = [](const Tally& tally) {
    return std::to_string(static_cast<long long>(tally.work.cpu_ms / tally.copies)) + " ms CPU, " +
           std::to_string(tally.work.sleeps / static_cast<std::uint64_t>(tally.copies)) + " sleeps";
  };
  std::printf("the relay per copy: ours %s; socat %s\n", per_copy(ours_tally).c_str(), per_copy(anchor_tally).c_str());
  corvix::bench::report(kName, figures);
  std::fflush(stdout);
  // _Exit runs no destructor: the folder (1.5 GiB of copies) goes first.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::_Exit(0);
}
