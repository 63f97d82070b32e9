// korrin/base/read_file.h: the one bounded reader of a whole file, for every loader that decodes a
// file of its own (models, images, the world's kit and layout, the wardrobe).
//
// Only regular files are read, and no more than a bound, so that a path naming a FIFO, a device
// such as /dev/zero or a huge file fails with an error at once instead of waiting or filling
// memory. Every error starts with the path and says why, one text whichever loader asks:
//   "<path>: <the system's reason>"  the file could not be opened or read ("No such file or
//                                    directory", "Permission denied", "Is a directory", ...); the
//                                    std::error_code is the error's detail (`As`)
//   "<path>: not a regular file"     a FIFO, a device or a socket (opened without waiting)
//   "<path>: the file is larger than <limit> bytes, the most a loader reads"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korrin/base/base.h"

namespace korrin {

// Largest file the readers take whole (bytes): far above any shipped asset or game file.
inline constexpr std::uint64_t MaxReadBytes = std::uint64_t{256} << 20;

// What tells one version of a file from a later one (a file written or replaced since has another).
struct FileIdentity {
  std::uint64_t Device = 0, Inode = 0, Size = 0;
  std::int64_t ModifiedNs = 0;  // last modification (ns since the epoch)
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` as it is now; nullopt when it cannot be looked up.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The whole of the regular file at `path`, of at most `limit` bytes.
Result<std::string> ReadFile(const std::string& path, std::uint64_t limit = MaxReadBytes);

// The same into `out`, whose memory is reused (a loader keeps it for its next file). `identity`,
// when given, receives the identity of the file that was read. On an error `out` holds nothing
// of the file.
Status ReadFileInto(const std::string& path, std::string& out, FileIdentity* identity = nullptr,
                    std::uint64_t limit = MaxReadBytes);
Status ReadFileInto(const std::string& path, std::vector<unsigned char>& out,
                    FileIdentity* identity = nullptr, std::uint64_t limit = MaxReadBytes);

}  // namespace korrin
