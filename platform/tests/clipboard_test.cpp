// The CLIPBOARD selection under Xvfb with xclip as the other client: text,
// pictures and file lists both ways, transfers in pieces both ways, the
// change counter, and reads bounded in size and time.
#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/x11_connection.h"
#include "tests/support/clipboard_server.h"
#include "tests/support/xclip.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Format = Clipboard::Format;
using zembrik::testing::ClipboardServer;
using zembrik::testing::eventually;
using zembrik::testing::Xclip;

constexpr std::size_t kBig = std::size_t{64} << 20;

// Varied bytes, so that a piece out of place or lost shows.
std::string pattern(std::size_t size, bool binary) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    text[i] = binary ? static_cast<char>((i * 131 + i / 977) & 0xFF) : static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  return text;
}

std::unique_ptr<Clipboard> opened() {
  auto clipboard = Clipboard::open();
  EXPECT_TRUE(clipboard) << clipboard.error();
  return clipboard ? std::move(clipboard.value()) : nullptr;
}

struct Case {
  const char* name;
  Format format;
  std::string target;  // xclip's
  std::string data;
};

std::vector<Case> cases() {
  return {
      {"text", Format::text, "UTF8_STRING", "grüße\nwith\ttabs and ✓"},
      {"text under its MIME name", Format::text, "text/plain;charset=utf-8", "plain\r\nlines"},
      {"text in pieces", Format::text, "UTF8_STRING", pattern(3 << 20, false)},
      {"picture", Format::png, "image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + pattern(999, true)},
      {"bitmap", Format::bmp, "image/bmp", "BM" + pattern(5000, true)},
      {"picture in pieces", Format::png, "image/png", pattern((2 << 20) + 12345, true)},
      {"file list", Format::file_list, "text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///tmp/c\r\n"},
  };
}

TEST(Clipboard, DataGoesBothWaysWithXclip) {
  auto ours = opened();
  ASSERT_TRUE(ours);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    {  // xclip owns, we read
      Xclip owner({"-t", c.target, "-i"}, c.data);
      ASSERT_TRUE(owner.started());
      std::optional<std::string> got;
      EXPECT_TRUE(eventually([&] { return (got = ours->read(c.format, kBig, 5s)) == c.data; }, 20s))
          << (got ? got->size() : 0) << " bytes";
    }
    {  // we own, xclip reads
      ASSERT_TRUE(ours->offer({{c.format, c.data}}));
      EXPECT_EQ(ours->read(c.format, kBig, 1s), c.data);  // our own offer, as it stands
      const ClipboardServer serving(*ours);
      int status = -1;
      const std::string read = Xclip::read(c.target, &status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(read.size(), c.data.size());
      EXPECT_TRUE(read == c.data);
    }
  }
}

TEST(Clipboard, WeOfferEveryFormatUnderItsTargets) {
  auto ours = opened();
  ASSERT_TRUE(ours);
  const std::string list = "file:///tmp/x\r\nfile:///tmp/y%20z\r\n";
  ASSERT_TRUE(ours->offer({{Format::text, "words"}, {Format::file_list, list}}));
  const ClipboardServer serving(*ours);
  const std::string targets = Xclip::read("TARGETS");
  for (const char* target : {"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "text/uri-list",
                             "x-special/gnome-copied-files"})
    EXPECT_NE(targets.find(target), std::string::npos) << target << " in " << targets;
  EXPECT_EQ(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_EQ(Xclip::read("text/plain;charset=utf-8"), "words");
  EXPECT_EQ(Xclip::read("x-special/gnome-copied-files"), "copy\nfile:///tmp/x\nfile:///tmp/y%20z");
  int status = 0;
  Xclip::read("image/png", &status);
  EXPECT_NE(status, 0);  // refused
}

TEST(Clipboard, ReadsAreBoundedInSizeAndTime) {
  auto ours = opened();
  ASSERT_TRUE(ours);
  struct Bound {
    std::size_t size, max_bytes;
    bool taken;
  };
  for (const Bound& b : {Bound{1000, 999, false}, {1000, 1000, true}, {3 << 20, 1 << 20, false},
                         {3 << 20, 3 << 20, true}}) {
    SCOPED_TRACE(std::to_string(b.size) + " bytes at most " + std::to_string(b.max_bytes));
    const std::string data = pattern(b.size, false);
    Xclip owner({"-t", "UTF8_STRING", "-i"}, data);
    ASSERT_TRUE(eventually([&] { return ours->read(Format::text, kBig, 5s) == data; }, 20s));
    EXPECT_EQ(ours->read(Format::text, b.max_bytes, 5s).has_value(), b.taken);
    // A format the owner does not offer.
    EXPECT_FALSE(ours->read(Format::png, kBig, 5s));
  }

  // An owner that never answers: the read gives up at its limit.
  auto opened = X11Connection::open();
  ASSERT_TRUE(opened);
  std::optional<X11Connection> silent_x11(std::move(opened).value());
  xcb_connection_t* silent = silent_x11->get();
  const xcb_window_t window = xcb_generate_id(silent);
  const xcb_screen_t* screen = &silent_x11->screen();
  xcb_create_window(silent, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(silent, xcb_intern_atom(silent, 0, 9, "CLIPBOARD"), nullptr);
  ASSERT_TRUE(atom);
  xcb_set_selection_owner(silent, window, atom->atom, XCB_CURRENT_TIME);
  std::free(atom);
  std::free(xcb_get_input_focus_reply(silent, xcb_get_input_focus(silent), nullptr));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ours->read(Format::text, kBig, 300ms));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);
  // Its owner gone, the clipboard holds nothing.
  silent_x11.reset();
  EXPECT_TRUE(eventually([&] { return !ours->read(Format::text, kBig, 2s); }, 10s));
}

TEST(Clipboard, CountsEveryChangeOfOwnerOursIncluded) {
  auto ours = opened();
  ASSERT_TRUE(ours);
  auto grows_from = [&](std::uint32_t before) {
    return eventually(
        [&] {
          ours->pump(20ms);
          return ours->changes() != before;
        },
        10s);
  };
  std::uint32_t seen = ours->changes();
  ASSERT_TRUE(ours->offer({{Format::text, "ours"}}));
  ASSERT_TRUE(grows_from(seen));
  seen = ours->changes();
  {
    Xclip owner({"-t", "UTF8_STRING", "-i"}, "theirs");
    ASSERT_TRUE(grows_from(seen));
    // Taken over: we read what the new owner offers, not our old offer.
    EXPECT_TRUE(eventually([&] { return ours->read(Format::text, kBig, 2s) == "theirs"; }, 10s));
    seen = ours->changes();
    ASSERT_TRUE(ours->offer({{Format::text, "ours again"}}));
    ASSERT_TRUE(grows_from(seen));
    EXPECT_EQ(owner.output(), "");  // xclip ends once it has lost the clipboard
  }
  const ClipboardServer serving(*ours);
  EXPECT_EQ(Xclip::read("UTF8_STRING"), "ours again");
}

TEST(Clipboard, RefusesWhatItCannotOffer) {
  auto ours = opened();
  ASSERT_TRUE(ours);
  EXPECT_FALSE(ours->offer({}));
  // An empty text is a text.
  ASSERT_TRUE(ours->offer({{Format::text, ""}}));
  EXPECT_EQ(ours->read(Format::text, kBig, 1s), "");
  EXPECT_FALSE(ours->read(Format::png, kBig, 1s));
}

}  // namespace
}  // namespace platform
