// Staged batches kept by the clipboard worker while the desktop clipboard's
// file list names them, under Xvfb with xclip as the other program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "desk_clip/clipboard_access.h"
#include "desk_clip/clipboard_worker.h"
#include "desk_clip/staged_batches.h"
#include "platform/uri_list.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xclip.h"

namespace desk_clip {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zembrik::testing::eventually;
using zembrik::testing::Xclip;

constexpr auto kWait = 20s;

class ListedBatchesTest : public ::testing::Test {
 protected:
  ListedBatchesTest() {
    ::setenv("XDG_CACHE_HOME", temp.path().c_str(), 1);
    auto board = platform::Clipboard::open();
    EXPECT_TRUE(board) << board.error();
    worker = std::make_unique<ClipboardWorker>(board ? std::move(board).value() : nullptr, "no display", nullptr);
  }

  // A staged batch holding one file, its path put on the clipboard by the worker.
  fs::path offered_batch() {
    auto staged = StagingRoot::open("p").value()->make_batch(1).value();
    const fs::path file = staged->folder().path() / "f.txt";
    std::ofstream(file) << "staged";
    auto written = worker->call<zembrik::Status>([&, held = held_folder(staged)](platform::Clipboard& board) {
      zembrik::Status status = clipboard_write_file_list(board, {file.string()});
      if (status) worker->keep_while_listed(held);
      return status;
    });
    EXPECT_TRUE(std::holds_alternative<zembrik::Status>(written) && std::get<zembrik::Status>(written));
    return staged->folder().path();
  }

  zembrik::testing::TempFolder temp;
  std::unique_ptr<ClipboardWorker> worker;
};

TEST_F(ListedBatchesTest, KeptWhileTheClipboardNamesItEvenWhenAnotherProgramOffersTheList) {
  const fs::path batch = offered_batch();
  EXPECT_EQ(platform::parse_uri_list(Xclip::read("text/uri-list")),
            std::vector<std::string>{(batch / "f.txt").string()});
  // A clipboard keeper taking the list over offers the same paths: still named.
  {
    Xclip keeper({"-t", "text/uri-list", "-i"}, platform::uri_list_text({(batch / "f.txt").string()}));
    EXPECT_FALSE(eventually([&] { return !fs::exists(batch); }, 2s));
    // Something else copied: the list is gone and the batch with it.
    Xclip other({"-t", "UTF8_STRING", "-i"}, "other");
    EXPECT_TRUE(eventually([&] { return !fs::exists(batch); }, kWait));
  }
}

TEST_F(ListedBatchesTest, GoesWithTheWorkerWhoseClipboardOfferedIt) {
  const fs::path batch = offered_batch();
  EXPECT_FALSE(eventually([&] { return !fs::exists(batch); }, 1s));
  worker.reset();
  EXPECT_FALSE(fs::exists(batch));
}

}  // namespace
}  // namespace desk_clip
