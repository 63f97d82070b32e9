#include "korrin/asset/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace korrin::asset {

Result<std::string> readFile(const std::string& path) {
  auto osError = [&path](const char* op) {
    const std::error_code ec(errno, std::generic_category());
    return Error::WithDetail(fmt::format("{} {}: {}", op, path, ec.message()), ec);
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(osError("open"));
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = osError("read");
      ::close(fd);
      return Fail(std::move(e));
    }
    text.append(buf, std::size_t(n));
  }
  ::close(fd);
  return text;
}

}  // namespace korrin::asset
