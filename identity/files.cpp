// Key files on disk: backup files, the public-key file and the identity files beside the key file.
//
// Nothing here may lose a key: backups are created exclusively; archives, the key file and the
// public-key file appear under their names only by rename after their bytes reach the disk; the
// folder is synced after every rename; and the key being replaced is archived first (an archive
// counts only when it gives that key back) or the save does not happen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "identity/identity.h"
#include "identity/internal.h"

namespace identity {
namespace {

namespace fs = std::filesystem;
using korrin::Error;
using korrin::Fail;

// "<op> <path>: <reason>", carrying the errno so callers can tell "not found" apart.
Error sysError(std::string_view op, const fs::path& path, int code) {
  std::string reason = std::error_code(code, std::generic_category()).message();
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error::WithDetail(fmt::format("{} {}: {}", op, path.string(), reason),
                           std::error_code(code, std::generic_category()));
}

// The cause's text after the path it names, if it names it ("is a directory").
std::string reasonAfter(const fs::path& path, const Error& cause) {
  std::string reason = cause.Text();
  const std::string named = path.string() + ": ";
  if (const auto at = reason.rfind(named); at != std::string::npos) reason.erase(0, at + named.size());
  return reason;
}

// `cause` (about path, a file or folder that could not be made or written) with a NotWritten detail.
Error notWritten(const Error& cause, const fs::path& path) {
  const auto* code = cause.As<std::error_code>();
  return Error::WithCause(cause.Text(),
                          Error::WithDetail(cause.Text(), NotWritten{path, reasonAfter(path, cause),
                                                                     code ? *code : std::error_code{}}));
}

// `text` (about the archive name path, taken by something that is not the copy it is to hold) with
// an ArchiveNameTaken detail.
Error nameTaken(std::string text, const fs::path& path, std::string reason) {
  return Error::WithCause(text, Error::WithDetail(text, ArchiveNameTaken{path, std::move(reason)}));
}

bool isErrno(const Error& e, int code) {
  const auto* ec = e.As<std::error_code>();
  return ec != nullptr && *ec == std::error_code(code, std::generic_category());
}

fs::path folderOf(const fs::path& path) {
  fs::path dir = path.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// Creates dir and its missing parents; the folders made here get mode 0700 whatever the umask.
Status makeFolders(const fs::path& dir) {
  fs::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0) {
      if (::chmod(prefix.c_str(), 0700) != 0) return Fail(sysError("chmod", prefix, errno));
      continue;
    }
    const int code = errno;
    struct stat st {};
    if (code == EEXIST && ::stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return Fail(sysError("mkdir", prefix, ENOTDIR));
    }
    if (code == EEXIST) {
      // A link whose folder is missing (an unmounted disk, a moved folder): making that folder
      // here could put the key where the player never looks, so say where the link leads.
      const int why = errno;
      std::error_code ec;
      const fs::path target = fs::read_symlink(prefix, ec);
      if (!ec) {
        const Error reached = sysError("mkdir", prefix, why);
        const std::string reason = reached.Text().substr(reached.Text().rfind(": ") + 2);
        return Fail(Error::WithDetail(fmt::format("mkdir {}: a link to {}, which cannot be reached: {}",
                                                  prefix.string(), target.string(), reason),
                                      std::error_code(code, std::generic_category())));
      }
    }
    return Fail(sysError("mkdir", prefix, code));
  }
  return {};
}

// Makes a rename or creation in dir durable.
Status syncFolder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(sysError("open", dir, errno));
  const int rc = ::fsync(fd);
  const int code = errno;
  ::close(fd);
  if (rc != 0) return Fail(sysError("sync", dir, code));
  return {};
}

// An open file descriptor, closed once.
class File {
 public:
  explicit File(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

  // Writes every byte, flushes them to stable storage and closes.
  Status WriteSyncClose(std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(sysError("write", path_, errno));
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd_) != 0) return Fail(sysError("sync", path_, errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fail(sysError("close", path_, errno));
    return {};
  }

 private:
  int fd_;
  fs::path path_;
};

// Creates path exclusively (never follows or replaces anything there) with the given mode; errors
// name `named`, the file the caller is making.
Result<int> createExclusive(const fs::path& path, mode_t mode, const fs::path& named) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(sysError("open", named, errno));
  if (::fchmod(fd, mode) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return Fail(sysError("chmod", named, code));
  }
  return fd;
}

// Writes data to a fresh file named prefix plus a random suffix in target's folder, flushed to
// stable storage and closed; on failure nothing is left under the name. Errors name the temporary
// file, since that is the one that failed (a read-only folder refuses it, not the target), and
// carry a NotWritten detail.
Result<fs::path> writeTemporary(const fs::path& target, std::string_view prefix, mode_t mode,
                                std::string_view data) {
  fs::path temp;
  std::optional<File> file;
  for (int attempt = 0;; ++attempt) {
    std::array<std::uint8_t, 8> suffix{};
    if (auto st = internal::RandomBytes(suffix); !st) return Fail(st.error());
    temp = folderOf(target) / (std::string(prefix) + internal::Hex(suffix));
    auto fd = createExclusive(temp, mode, temp);
    if (fd) {
      file.emplace(*fd, temp);
      break;
    }
    if (!isErrno(fd.error(), EEXIST) || attempt == 9) return Fail(notWritten(fd.error(), temp));
  }
  Status st = file->WriteSyncClose(data);
  file.reset();
  if (!st) {
    ::unlink(temp.c_str());
    return Fail(notWritten(st.error(), temp));
  }
  return temp;
}

// Writes data to a fresh temporary file in the target's folder and renames it over the target,
// then syncs the folder. The temporary name never outlives the call.
Status replaceFile(const fs::path& target, std::string_view prefix, mode_t mode, std::string_view data) {
  auto temp = writeTemporary(target, prefix, mode, data);
  if (!temp) return Fail(temp.error());
  if (::rename(temp->c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp->c_str());
    return Fail(sysError("rename", target, code));
  }
  return syncFolder(folderOf(target));
}

// Puts data under target only when nothing is there yet, and only once all its bytes are on the
// disk: a save killed halfway leaves a temporary name behind, never a short file under target.
Status createComplete(const fs::path& target, std::string_view prefix, mode_t mode, std::string_view data) {
  const fs::path dir = folderOf(target);
  auto temp = writeTemporary(target, prefix, mode, data);
  if (!temp) return Fail(temp.error());
  int rc = ::renameat2(AT_FDCWD, temp->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without the no-replace rename still refuse to link over an existing name.
    rc = ::link(temp->c_str(), target.c_str());
  }
  const int code = errno;
  ::unlink(temp->c_str());
  if (rc != 0) return Fail(sysError("create", target, code));
  return syncFolder(dir);
}

// Removes the temporary copies that killed saves left in dir. They are whole backups of a key
// that never became the key file; links are removed, never followed, and folders are kept.
void sweepTemporaries(const fs::path& dir, std::string_view prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) ::unlink(it->path().c_str());
  }
}

// The account identifier of the key a stored document holds, or an empty text when it holds none.
// A document whose open "account_id" was damaged still holds its key when the rest of it is a
// whole backup: the encrypted seed can be opened, and the public key names the account.
std::string storedKeyID(std::string_view data) {
  std::string id = BackupID(data);
  if (!id.empty()) return id;
  auto doc = internal::ParseDocument(data, BackupIterations);
  if (!doc) return {};
  auto fromKey = AccountID(doc->publicKey);
  return fromKey ? *fromKey : std::string();
}

// True when held, the bytes under an archive's name, is a copy of the key whose document is old
// and whose identifier is id: the same bytes, or a backup document of that same key (read as
// leniently as the key file itself).
bool holdsKey(std::string_view held, std::string_view old, const std::string& id) {
  return held == old || storedKeyID(held) == id;
}

// The archive name of a key file that holds no key: the key file's name, ".damaged-" and the first
// 16 hex digits of the SHA-256 of its bytes, so the same bytes are kept once.
std::string damagedName(const fs::path& keyFile, std::string_view bytes) {
  const auto digest =
      internal::Sha256({std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())});
  return keyFile.filename().string() + ".damaged-" + internal::Hex(std::span(digest).first(8));
}

// The error of a key file that is left as it is: `text` as before, with the file and the reason
// as its KeptKeyFile detail.
Error keptKeyFile(std::string text, const fs::path& path, const Error& cause) {
  return Error::WithCause(std::move(text),
                          Error::WithDetail(cause.Text(), KeptKeyFile{path, reasonAfter(path, cause)}));
}

}  // namespace

// ---- Backup and public-key files ----------------------------------------------------------------

Result<std::string> ReadBackup(const fs::path& path) {
  // Non-blocking open so a FIFO or a device cannot hang the caller; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail(sysError("open", path, errno));
  File file(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(sysError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return Fail(Error(fmt::format("open {}: not a regular file", path.string())));
  std::string data(MaxBackupSize + 1, '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(sysError("read", path, errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > MaxBackupSize) return Fail(Error(std::string(internal::ErrTooLarge)));
  data.resize(got);
  return data;
}

Status WriteBackup(const fs::path& path, std::string_view data) {
  const fs::path dir = folderOf(path);
  if (auto st = makeFolders(dir); !st) return st;
  auto fd = createExclusive(path, 0600, path);
  if (!fd) return Fail(fd.error());
  File file(*fd, path);
  Status st = file.WriteSyncClose(data);
  if (st) st = syncFolder(dir);
  if (!st) ::unlink(path.c_str());
  return st;
}

Status WritePublicKey(const fs::path& path, std::span<const std::uint8_t> publicKey) {
  if (publicKey.size() != PublicKeySize) {
    return Fail(Error(std::string(internal::ErrInvalidPublicKey)));
  }
  if (auto st = makeFolders(folderOf(path)); !st) return st;
  return replaceFile(path, ".public-key-", 0644, internal::Hex(publicKey) + "\n");
}

// ---- Identity files -----------------------------------------------------------------------------

Result<fs::path> ProfilePath() {
  if (const char* set = std::getenv("VELMORA_IDENTITY_PATH"); set != nullptr && *set != '\0') {
    return fs::path(set);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return Fail(Error("identity: no home folder: $HOME is not set"));
  }
  return fs::path(home) / "velmora" / "pk";
}

Result<std::string> LoadProfileBackup() {
  auto path = ProfilePath();
  if (!path) return Fail(path.error());
  auto data = ReadBackup(*path);
  if (!data && isErrno(data.error(), ENOENT)) return std::string();
  if (!data) return Fail(keptKeyFile(data.error().Text(), *path, data.error()));
  return data;
}

Status SaveProfileBackup(std::string_view data, fs::path* keptDamaged) {
  // The new document must be a sound backup before it may replace anything.
  auto doc = internal::ParseDocument(data, BackupIterations);
  if (!doc) return Fail(doc.error());
  if (*AccountID(doc->publicKey) != doc->accountID) {
    return Fail(Error(std::string(internal::ErrMismatch)));
  }

  auto path = ProfilePath();
  if (!path) return Fail(path.error());
  const fs::path dir = folderOf(*path);
  if (auto st = makeFolders(dir); !st) return st;

  const fs::path archives = dir / "identities";
  sweepTemporaries(dir, ".identity-");
  sweepTemporaries(archives, ".identity-");
  // A save killed while replacing "pub" leaves its temporary; the file it was to become is
  // rewritten below, so the copy holds nothing that would be lost.
  sweepTemporaries(dir, ".public-key-");

  // Archive the key being replaced. Only a missing or empty key file means there is nothing to
  // keep. A file that holds no key is archived byte for byte under a name drawn from its bytes,
  // since whatever is in it may be all that is left of a key; a file that cannot be read, or whose
  // archive cannot be checked, stops the save.
  auto old = ReadBackup(*path);
  if (old && !old->empty()) {
    const std::string id = storedKeyID(*old);
    const fs::path archive = archives / (id.empty() ? damagedName(*path, *old) : id + ".velmora-key.json");
    struct stat st {};
    if (::lstat(archive.c_str(), &st) != 0) {
      if (errno != ENOENT) return Fail(sysError("stat", archive, errno));
      if (auto mk = makeFolders(archives); !mk) return Fail(notWritten(mk.error(), archives));
      if (auto w = createComplete(archive, ".identity-", 0600, *old); !w) return w;
    } else if (!S_ISREG(st.st_mode)) {
      // Only a file holds the earlier copy; a folder or link there would leave the key nowhere.
      return Fail(nameTaken(fmt::format("stat {}: not a regular file", archive.string()), archive,
                            "not a regular file"));
    } else {
      // A file under the archive's name counts only if it gives the old key back: an empty or
      // half-written one (from a save killed before this scheme) is replaced by a whole copy.
      auto held = ReadBackup(archive);
      if (!held) {
        std::string text = held.error().Text();
        if (held.error().Is(Error(std::string(internal::ErrTooLarge)))) text = archive.string() + ": " + text;
        return Fail(nameTaken(std::move(text), archive, reasonAfter(archive, held.error())));
      }
      if (id.empty() && *held != *old) {
        // The name stands for these bytes: other bytes under it are kept as they are.
        return Fail(nameTaken(fmt::format("{}: identity: archive holds other bytes", archive.string()),
                              archive, "identity: archive holds other bytes"));
      }
      if (!holdsKey(*held, *old, id)) {
        if (!storedKeyID(*held).empty()) {
          // Another key's document under this name is a key too; neither may be dropped.
          return Fail(nameTaken(fmt::format("{}: identity: archive holds another key", archive.string()),
                                archive, "identity: archive holds another key"));
        }
        if (auto w = replaceFile(archive, ".identity-", 0600, *old); !w) return w;
      }
    }
  } else if (!old && !isErrno(old.error(), ENOENT)) {
    // The size error alone does not name the file.
    std::string text = old.error().Text();
    if (old.error().Is(Error(std::string(internal::ErrTooLarge)))) text = path->string() + ": " + text;
    return Fail(keptKeyFile(std::move(text), *path, old.error()));
  }

  if (auto st = replaceFile(*path, ".identity-", 0600, data); !st) return st;
  if (keptDamaged != nullptr && old && !old->empty() && storedKeyID(*old).empty())
    *keptDamaged = archives / damagedName(*path, *old);
  // From here on the new key is saved and the old one archived: a failure only leaves "pub"
  // stale or missing, and must not read as a lost save.
  const fs::path pub = dir / "pub";
  if (auto st = WritePublicKey(pub, doc->publicKey); !st) {
    std::string reason = reasonAfter(pub, st.error());
    std::string text = fmt::format("identity: key saved in {}, but {} could not be written: {}",
                                   path->string(), pub.string(), reason);
    return Fail(Error::WithCause(
        std::move(text),
        Error::WithDetail(st.error().Text(), PublicKeyNotWritten{*path, pub, std::move(reason)})));
  }
  return {};
}

fs::path DefaultTransferPath() {
  auto path = ProfilePath();
  if (!path || path->parent_path().empty()) return fs::path("backup.velmora-key.json");
  return path->parent_path() / "backup.velmora-key.json";
}

}  // namespace identity
