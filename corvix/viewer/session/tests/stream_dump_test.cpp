#include "stream/stream_dump.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace corvix::viewer::stream {
namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() : path(fs::temp_directory_path() / ("dump-test-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  void touch(const std::string& name) const { std::ofstream(path / name) << "x"; }
  std::set<std::string> names() const {
    std::set<std::string> all;
    for (const auto& entry : fs::directory_iterator(path)) all.insert(entry.path().filename().string());
    return all;
  }
  fs::path path;
};

TEST(StreamDump, NothingWithoutTheMarker) {
  Folder folder;
  EXPECT_FALSE(StreamDump::open(folder.path));
  EXPECT_TRUE(folder.names().empty());
}

TEST(StreamDump, KeepsTheNewestThreeAndIgnoresOtherNames) {
  Folder folder;
  for (const char* stamp : {"10", "20", "30", "40", "50"}) {
    folder.touch(std::string("stream_") + stamp + ".h264");
    folder.touch(std::string("stream_") + stamp + ".idx");
  }
  for (const char* other : {"stream_x.h264", "stream_.h264", "stream_-5.h264", "notes.txt"}) folder.touch(other);
  folder.touch("stream_12.tmp.h264");  // stamp 12: among the oldest
  EXPECT_EQ(prune_recordings(folder.path, 3), 5u);
  EXPECT_EQ(folder.names(), (std::set<std::string>{"stream_30.h264", "stream_30.idx", "stream_40.h264", "stream_40.idx",
                                                   "stream_50.h264", "stream_50.idx", "stream_x.h264", "stream_.h264",
                                                   "stream_-5.h264", "notes.txt"}));
  EXPECT_EQ(prune_recordings(folder.path, 3), 0u);
}

TEST(StreamDump, PrivateFilesWithHeaderAndLines) {
  Folder folder;
  folder.touch("dump_stream.flag");
  auto dump = StreamDump::open(folder.path);
  ASSERT_TRUE(dump);
  const std::uint8_t bytes[] = {0, 0, 0, 1, 0x65};
  dump->append(bytes);
  dump->index(5, true, "feed");
  dump->index(9, false, "dup");
  struct stat info {};
  ASSERT_EQ(::stat(dump->raw_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::file_size(dump->raw_path()), 5u);
  auto idx = dump->raw_path();
  idx.replace_extension(".idx");
  std::ifstream in(idx);
  std::string header, first, second;
  std::getline(in, header);
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(header, "# unix_ms,bytes,key,verdict  (270 控制端收到的码流索引)");
  EXPECT_TRUE(first.ends_with(",5,1,feed")) << first;
  EXPECT_TRUE(second.ends_with(",9,0,dup")) << second;
}

}  // namespace
}  // namespace corvix::viewer::stream
