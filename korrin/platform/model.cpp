// Model files by extension, clip lists and the small helpers the loaders share.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "korrin/platform/assets.h"
#include "korrin/platform/assets_internal.h"

namespace rl {

std::string lowerExtension(std::string_view fileName) {
  size_t slash = fileName.find_last_of("/\\");
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string ext(fileName.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

void logWarning(std::string_view text) { fmt::print(stderr, "WARNING: {}\n", text); }

korrin::Result<std::vector<unsigned char>> readAssetFile(std::string_view fileName, FileIdentity* identity) {
  std::vector<unsigned char> data;
  if (auto s = readAssetFileInto(fileName, data, identity); !s) return korrin::Fail(s.error());
  return data;
}

korrin::Status readAssetFileInto(std::string_view fileName, std::vector<unsigned char>& data,
                                 FileIdentity* identity) {
  const std::string file(fileName);
  // Non-blocking, so that opening a FIFO returns at once; only regular files are then read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return korrin::Fail(korrin::Errorf("{}: the file could not be opened", file));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return korrin::Fail(korrin::Errorf("{}: the file could not be read", file));
  if (!S_ISREG(st.st_mode)) return korrin::Fail(korrin::Errorf("{}: not a regular file", file));
  if (identity != nullptr) {
    *identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                 std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  auto tooLarge = [&] {
    return korrin::Fail(korrin::Errorf("{}: the file is larger than {} bytes, the most a loader reads", file,
                                       kMaxAssetFileBytes));
  };
  if (std::uint64_t(st.st_size) > kMaxAssetFileBytes) return tooLarge();
  // One byte more than the size found, so a file that grew meanwhile is still read to its end.
  data.resize(size_t(st.st_size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      if (data.size() > kMaxAssetFileBytes) return tooLarge();
      data.resize(std::min<size_t>(data.size() * 2, kMaxAssetFileBytes + 1));
    }
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return korrin::Fail(korrin::Errorf("{}: the file could not be read", file));
    }
    if (n == 0) break;
    got += size_t(n);
  }
  data.resize(got);
  return {};
}

korrin::Result<ModelData> LoadModelData(std::string_view fileName) {
  std::string ext = lowerExtension(fileName);
  if (ext == ".glb" || ext == ".gltf") return loadGltf(fileName);
  if (ext == ".obj") return loadObj(fileName);
  return korrin::Fail(
      korrin::Errorf("{}: unsupported model format (expected .glb, .gltf or .obj)", fileName));
}

korrin::Result<std::vector<ModelAnimation>> LoadModelAnimationsData(std::string_view fileName) {
  std::string ext = lowerExtension(fileName);
  if (ext == ".glb" || ext == ".gltf") return loadGltfAnimations(fileName);
  return std::vector<ModelAnimation>{};
}

std::vector<ModelAnimation> LoadModelAnimations(const char* fileName) {
  auto clips = LoadModelAnimationsData(fileName == nullptr ? "" : fileName);
  if (!clips) {
    logWarning(clips.error().Text());
    return {};
  }
  return std::move(*clips);
}

void UnloadModelAnimations(std::vector<ModelAnimation>& animations) {
  animations.clear();
  animations.shrink_to_fit();
}

}  // namespace rl
