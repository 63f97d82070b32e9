#include "korrin/base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace korrin {
namespace {

FileIdentity identityOf(const struct stat& st) {
  return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
          std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// "<path>: <the system's reason>", with the std::error_code as the error's detail.
Error osError(const std::string& path, int code) {
  const std::error_code ec(code, std::generic_category());
  return Error::WithDetail(fmt::format("{}: {}", Printable(path), ec.message()), ec);
}

template <typename Bytes>
Status read(const std::string& path, Bytes& out, FileIdentity* identity, std::uint64_t limit) {
  out.clear();
  // Non-blocking, so that opening a FIFO without a writer returns at once; only regular files are
  // then read, so a device such as /dev/zero cannot feed the reader without end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail(osError(path, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(osError(path, errno));
  if (S_ISDIR(st.st_mode)) return Fail(osError(path, EISDIR));
  if (!S_ISREG(st.st_mode)) return Fail(Errorf("{}: not a regular file", Printable(path)));
  auto tooLarge = [&] {
    out.clear();
    return Fail(
        Errorf("{}: the file is larger than {} bytes, the most a loader reads", Printable(path), limit));
  };
  if (std::uint64_t(st.st_size) > limit) return tooLarge();
  const std::uint64_t past = limit < UINT64_MAX ? limit + 1 : limit;  // the first size refused
  // One byte more than the size found, so that a file that grew meanwhile is still read to its end
  // (and then bounded like any other).
  out.resize(std::size_t(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > limit) return tooLarge();
      out.resize(std::size_t(std::min<std::uint64_t>(std::uint64_t(out.size()) * 2, past)));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      out.clear();
      return Fail(osError(path, code));
    }
    got += std::size_t(n);
  }
  out.resize(got);
  if (identity != nullptr) *identity = identityOf(st);
  return {};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identityOf(st);
}

Result<std::string> ReadFile(const std::string& path, std::uint64_t limit) {
  std::string text;
  if (auto s = read(path, text, nullptr, limit); !s) return Fail(s.error());
  return text;
}

Status ReadFileInto(const std::string& path, std::string& out, FileIdentity* identity, std::uint64_t limit) {
  return read(path, out, identity, limit);
}

Status ReadFileInto(const std::string& path, std::vector<unsigned char>& out, FileIdentity* identity,
                    std::uint64_t limit) {
  return read(path, out, identity, limit);
}

}  // namespace korrin
