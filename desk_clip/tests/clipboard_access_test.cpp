// The viewer's clipboard text and file lists under Xvfb, with xclip as the
// other program on the desktop.
#include "desk_clip/clipboard_access.h"

#include <gtest/gtest.h>

#include "platform/uri_list.h"
#include "tests/support/clipboard_server.h"
#include "tests/support/xclip.h"

namespace desk_clip {
namespace {

using zembrik::Result;
using zembrik::Status;

using namespace std::chrono_literals;
using zembrik::testing::ClipboardServer;
using zembrik::testing::eventually;
using zembrik::testing::Xclip;

std::unique_ptr<platform::Clipboard> opened() {
  auto clipboard = platform::Clipboard::open();
  EXPECT_TRUE(clipboard) << clipboard.error();
  return clipboard ? std::move(clipboard.value()) : nullptr;
}

TEST(ViewerClipboardText, ReadsWhatOthersOfferCutAtNulAndMadeWellFormed) {
  auto clipboard = opened();
  ASSERT_TRUE(clipboard);
  std::string big(300 << 10, 'q');
  for (std::size_t i = 0; i < big.size(); i += 1000) big[i] = '\n';
  struct Case {
    const char* name;
    std::string offered, read;
  };
  for (const Case& c : {Case{"lines stay as they are", "a\nb\r\nc", "a\nb\r\nc"},
                        {"cut at NUL", std::string("before\0after", 12), "before"},
                        {"starting with NUL", std::string("\0x", 2), ""},
                        {"ill-formed bytes", "ok \xff\xfe end", "ok \xEF\xBF\xBD\xEF\xBF\xBD end"},
                        {"in pieces", big, big}}) {
    SCOPED_TRACE(c.name);
    Xclip owner({"-t", "UTF8_STRING", "-i"}, c.offered);
    std::optional<std::string> got;
    EXPECT_TRUE(eventually([&] { return (got = read_clipboard_text(*clipboard)) == c.read; }, 20s))
        << (got ? got->size() : 0);
  }
}

TEST(ViewerClipboardText, WrittenTextReachesOthersAndReadsBack) {
  auto clipboard = opened();
  ASSERT_TRUE(clipboard);
  std::string big(400 << 10, 'w');
  for (std::size_t i = 0; i < big.size(); i += 777) big[i] = static_cast<char>('a' + i % 26);
  for (const std::string& text : {std::string("a\nb"), std::string("ünï ✓"), std::string(), big}) {
    ASSERT_TRUE(write_clipboard_text(*clipboard, text));
    EXPECT_EQ(read_clipboard_text(*clipboard), text);
    const ClipboardServer serving(*clipboard);
    EXPECT_TRUE(Xclip::read("UTF8_STRING") == text) << text.size();
  }
}

TEST(ViewerClipboardFiles, ListsGoBothWaysAndAreBounded) {
  auto clipboard = opened();
  ASSERT_TRUE(clipboard);
  std::vector<std::string> many;
  for (int i = 0; i < 2500; ++i) many.push_back("/tmp/copied/file " + std::to_string(i));
  {
    Xclip owner({"-t", "text/uri-list", "-i"}, platform::uri_list_text(many));
    std::optional<std::vector<std::string>> got;
    ASSERT_TRUE(eventually([&] { return (got = read_clipboard_file_paths(*clipboard)).has_value(); }, 20s));
    ASSERT_EQ(got->size(), kMaxClipboardPaths);
    EXPECT_EQ(got->front(), many.front());
    EXPECT_EQ(got->back(), many[kMaxClipboardPaths - 1]);
  }
  {  // A list that is not of local files is none.
    Xclip owner({"-t", "text/uri-list", "-i"}, "https://example.com/x\r\n");
    EXPECT_TRUE(eventually([&] { return Xclip::read("text/uri-list") == "https://example.com/x\r\n"; }, 20s));
    EXPECT_FALSE(read_clipboard_file_paths(*clipboard));
    // A text is no file list.
    Xclip text({"-t", "UTF8_STRING", "-i"}, "/tmp/x");
    EXPECT_TRUE(eventually([&] { return read_clipboard_text(*clipboard) == "/tmp/x"; }, 20s));
    EXPECT_FALSE(read_clipboard_file_paths(*clipboard));
  }

  const Status empty = clipboard_write_file_list(*clipboard, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "没有文件可写");
  const std::vector<std::string> pulled{"/tmp/ZembrikDeskClip/42/a b.txt", "/tmp/ZembrikDeskClip/42/dir"};
  ASSERT_TRUE(clipboard_write_file_list(*clipboard, pulled));
  EXPECT_EQ(read_clipboard_file_paths(*clipboard), pulled);
  const ClipboardServer serving(*clipboard);
  EXPECT_EQ(platform::parse_uri_list(Xclip::read("text/uri-list")), pulled);
  EXPECT_EQ(Xclip::read("x-special/gnome-copied-files"),
            "copy\nfile:///tmp/ZembrikDeskClip/42/a%20b.txt\nfile:///tmp/ZembrikDeskClip/42/dir");
}

}  // namespace
}  // namespace desk_clip
