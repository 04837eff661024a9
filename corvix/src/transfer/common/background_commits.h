// Files written whole through their partial files, flushed to disk and
// renamed into place on worker threads, so that the flushes of many small
// files overlap (one commit of the file system's journal serves the flushes
// that wait on it together) and the caller goes on receiving. At most
// kBacklog files wait for a worker: each holds its descriptor open until it is
// committed, so a disk that falls behind holds the caller back instead of
// running the process out of descriptors.
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "transfer/common/local_files.h"

namespace corvix::transfer {

class BackgroundCommits {
 public:
  static constexpr std::size_t kWorkers = 8;
  static constexpr std::size_t kBacklog = 256;

  BackgroundCommits() = default;
  BackgroundCommits(const BackgroundCommits&) = delete;
  BackgroundCommits& operator=(const BackgroundCommits&) = delete;
  ~BackgroundCommits();  // once every queued file is committed or removed

  // Queued for a worker; waits first while kBacklog files wait.
  void commit(PartialFile file);
  // Waits for every queued file; answers how many could not be committed.
  std::uint32_t finish();

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  std::size_t queued_ = 0;
  std::uint32_t failed_ = 0;
  boost::asio::thread_pool workers_{kWorkers};
};

}  // namespace corvix::transfer
