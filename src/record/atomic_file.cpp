#include "record/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include <QFile>

namespace brumvale {
namespace {

QString SystemError(const QByteArray& path, int error) {
  return QFile::decodeName(path) + QLatin1String(": ") +
         QString::fromLocal8Bit(std::strerror(error));
}

// Owns a file descriptor: closed when it goes, whichever way a function leaves.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  // Closes it now, for the callers that need to know whether the close succeeded: on some file
  // systems a write error is reported only there. Closed either way.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

Descriptor Open(const QByteArray& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return Descriptor(fd);
}

// Holds an exclusive lock on a file for as long as it lives. The kernel lets the lock go with
// the process, so a writer that dies holding it blocks nobody; one that is stopped or hangs
// holding it blocks the others only for `wait`.
class WriteLock {
 public:
  WriteLock(const QByteArray& path, std::chrono::milliseconds wait)
      : fd_(Open(path, O_RDWR | O_CREAT, 0666)) {
    if (!fd_.Valid()) {
      error_ = SystemError(path, errno);
      return;
    }
    constexpr std::chrono::milliseconds kPoll{20};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        error_ = SystemError(path, errno);
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        error_ = QStringLiteral("%1: locked by another program for more than %2 s")
                     .arg(QFile::decodeName(path))
                     .arg(std::chrono::duration<double>(wait).count());
        return;
      }
      std::this_thread::sleep_for(kPoll);
    }
    held_ = true;
  }

  bool Held() const { return held_; }
  const QString& Error() const { return error_; }

 private:
  Descriptor fd_;
  bool held_ = false;
  QString error_;
};

QByteArray DirectoryOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return ".";
  if (slash == 0) return "/";
  return path.left(slash);
}

// The file a chain of symbolic links ends in; the path itself where it is no link or names
// nothing yet.
std::optional<QByteArray> LinkedFile(QByteArray path, QString* error) {
  // As many links as the kernel follows in one path.
  constexpr int kMostLinks = 40;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    QByteArray target(PATH_MAX, '\0');
    const ssize_t size = ::readlink(path.constData(), target.data(), target.size());
    if (size < 0 || size >= target.size()) {
      *error = SystemError(path, size < 0 ? errno : ENAMETOOLONG);
      return std::nullopt;
    }
    target.truncate(size);
    path = target.startsWith('/') ? target : DirectoryOf(path) + '/' + target;
  }
  *error = SystemError(path, ELOOP);
  return std::nullopt;
}

bool WriteAll(int fd, const QByteArray& content) {
  const char* data = content.constData();
  qsizetype left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= written;
  }
  return true;
}

// Writes `content` to `target` through a file beside it that takes its place once complete and
// on the disk, with the permissions of the file it replaces. The errors about the file and the
// one beside it name `shown` where given: the name the user knows it by.
bool ReplaceFile(const QByteArray& target, const QByteArray& content, QString* error,
                 const QByteArray* shown = nullptr) {
  const QByteArray fresh = target + ".new";
  Descriptor fd = Open(fresh, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!fd.Valid()) {
    *error = SystemError(shown ? *shown : fresh, errno);
    return false;
  }
  const auto fail = [&](const QByteArray& what, int code) {
    *error = SystemError(shown ? *shown : what, code);
    ::unlink(fresh.constData());
    return false;
  };
  struct stat old {};
  if (::stat(target.constData(), &old) == 0) ::fchmod(fd.Get(), old.st_mode & 07777);
  if (!WriteAll(fd.Get(), content)) return fail(fresh, errno);
  // On the disk before it replaces the old file: after a power cut the file is the old one or
  // the new one, never an empty one.
  if (::fdatasync(fd.Get()) != 0) return fail(fresh, errno);
  if (!fd.Close()) return fail(fresh, errno);
  if (::rename(fresh.constData(), target.constData()) != 0) return fail(target, errno);
  // The rename is an entry of the directory, on the disk only once the directory is.
  const QByteArray directory = DirectoryOf(target);
  const Descriptor dir = Open(directory, O_RDONLY | O_DIRECTORY);
  if (!dir.Valid() || ::fsync(dir.Get()) != 0) {
    *error = SystemError(directory, errno);
    return false;
  }
  return true;
}

}  // namespace

FileRead ReadWholeFile(const QString& path) {
  FileRead read;
  const QByteArray name = QFile::encodeName(path);
  const Descriptor fd = Open(name, O_RDONLY);
  if (!fd.Valid()) {
    // A file where a directory of the path should be leaves no room for the file either: there
    // is none, as there is none where the directory is missing.
    if (errno != ENOENT && errno != ENOTDIR) {
      read.errorNumber = errno;
      read.error = SystemError(name, errno);
    }
    return read;
  }
  read.exists = true;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      read.errorNumber = errno;
      read.error = SystemError(name, errno);
      read.content.clear();
      return read;
    }
    read.content.append(buffer, got);
  }
  return read;
}

bool ReplaceFileLocked(const QString& path, const QString& lockPath, const FileEdit& edit,
                       QString* error, std::chrono::milliseconds lockWait) {
  const WriteLock lock(QFile::encodeName(lockPath), lockWait);
  if (!lock.Held()) {
    *error = lock.Error();
    return false;
  }
  const std::optional<QByteArray> target = LinkedFile(QFile::encodeName(path), error);
  if (!target) return false;
  const FileRead old = ReadWholeFile(QFile::decodeName(*target));
  // A file that cannot be read is left alone rather than replaced by what the edit makes of
  // nothing.
  if (!old.error.isEmpty()) {
    *error = old.error;
    return false;
  }
  const std::optional<QByteArray> content = edit(old.content);
  if (!content) return true;
  return ReplaceFile(*target, *content, error);
}

bool ReplaceFileWhole(const QString& path, const QByteArray& content, QString* error) {
  const QByteArray name = QFile::encodeName(path);
  const std::optional<QByteArray> target = LinkedFile(name, error);
  if (!target) return false;
  return ReplaceFile(*target, content, error, &name);
}

}  // namespace brumvale
