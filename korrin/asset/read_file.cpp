#include "korrin/asset/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace korrin::asset {

Result<std::string> readFile(const std::string& path) {
  auto osError = [&path](const char* op, int code) {
    const std::error_code ec(code, std::generic_category());
    return Error::WithDetail(fmt::format("{} {}: {}", op, path, ec.message()), ec);
  };
  // Non-blocking, so that opening a FIFO without a writer returns at once; only regular files are
  // then read, so a device such as /dev/zero cannot feed the reader without end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail(osError("open", errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(osError("read", errno));
  if (S_ISDIR(st.st_mode)) return Fail(osError("read", EISDIR));
  if (!S_ISREG(st.st_mode)) return Fail(Error(fmt::format("read {}: not a regular file", path)));
  auto tooLarge = [&] {
    return Fail(Error(fmt::format("read {}: larger than {} bytes", path, MaxReadBytes)));
  };
  if (std::uint64_t(st.st_size) > MaxReadBytes) return tooLarge();
  // One byte more than the size found, so that a file that grew meanwhile is still read to its end
  // (and then bounded like any other).
  std::string text(std::size_t(st.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > MaxReadBytes) return tooLarge();
      text.resize(std::min<std::size_t>(text.size() * 2, MaxReadBytes + 1));
    }
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(osError("read", errno));
    }
    got += std::size_t(n);
  }
  text.resize(got);
  return text;
}

}  // namespace korrin::asset
