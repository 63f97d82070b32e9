// The files every loader built on korrin's bounded reader must refuse, each with the reader's one
// error text, so that each loader's suite runs the same table through its own entry point.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "korrin/base/read_file.h"

namespace read_file_cases {

struct Case {
  std::string name;   // the file's name in the folder
  std::string error;  // the reader's text for it, whichever loader reads it
};

// Makes the unreadable files in `dir`, each name ending in `ext`: a folder, a FIFO with no writer,
// a link to /dev/zero and a sparse file one byte over the bound (it takes no disk); a missing file
// is the fifth case. Call once per folder and extension.
inline std::vector<Case> Make(const std::filesystem::path& dir, const std::string& ext) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / ("folder" + ext));
  EXPECT_EQ(::mkfifo((dir / ("fifo" + ext)).c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / ("zero" + ext));
  { std::ofstream(dir / ("huge" + ext)); }
  fs::resize_file(dir / ("huge" + ext), korrin::MaxReadBytes + 1);
  auto at = [&](const std::string& name) { return (dir / (name + ext)).string(); };
  return {
      {"missing" + ext, at("missing") + ": No such file or directory"},
      {"folder" + ext, at("folder") + ": Is a directory"},
      {"fifo" + ext, at("fifo") + ": not a regular file"},
      {"zero" + ext, at("zero") + ": not a regular file"},
      {"huge" + ext, at("huge") + ": the file is larger than 268435456 bytes, the most a loader reads"},
  };
}

// The result of `read()`, which must not wait for a writer of the FIFO `fifo`: should it still be
// waiting after a few seconds, the test fails and a writer comes and goes to free it.
template <typename F>
auto WithoutWaiting(const std::filesystem::path& fifo, F&& read) {
  auto job = std::async(std::launch::async, std::forward<F>(read));
  if (job.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    ADD_FAILURE() << "the reader waited for a writer of " << fifo;
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  return job.get();
}

}  // namespace read_file_cases
