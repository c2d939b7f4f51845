#pragma once

// A small file that several processes read and rewrite whole: each rewrite holds a lock on a
// file beside it, and readers never see it half written, since its new content is written
// beside it and renamed over it. Knows nothing of what the file holds.

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

namespace brumvale {

// What reading a whole file found.
struct FileRead {
  bool exists = false;
  QByteArray content;
  // "<path>: <reason>" where the file is there but could not be read (no permission, a
  // directory, an I/O error); empty when it was read or does not exist.
  QString error;
  // The system's error number behind `error`, for a reason in the user's language; 0 with none.
  int errorNumber = 0;
};

FileRead ReadWholeFile(const QString& path);

// Takes a file's content as it is (empty where there is no file) and returns what is to take
// its place, or none to leave the file as it is.
using FileEdit = std::function<std::optional<QByteArray>(const QByteArray& old)>;

// How long a rewrite waits for another process's lock before it gives up. A writer stopped
// while holding it, or a hung file system, would otherwise stop every other writer with it.
inline constexpr std::chrono::milliseconds kLockWait{2000};

// Under an exclusive lock on `lockPath` (made where missing), reads the file at `path`, hands
// its content to `edit` and replaces the file by what that returns: written to "<file>.new"
// beside it with the old file's permissions, synced, renamed over it, and the rename synced in
// the directory, so that after a power cut the file is the old one or the new one. Where
// `path` is a symbolic link, the file it names is replaced and the link stays. The directory
// must exist. False, with `error` set to "<path>: <reason>" and the file as it was, when the
// lock was held by another process for `lockWait`, or the file could not be read or written;
// nothing is left open or half written.
bool ReplaceFileLocked(const QString& path, const QString& lockPath, const FileEdit& edit,
                       QString* error, std::chrono::milliseconds lockWait = kLockWait);

// Replaces the file at `path` by `content` as ReplaceFileLocked does, with no lock: for a file
// that one writer makes whole and nobody rewrites. The errors name `path` itself rather than the
// file written beside it.
bool ReplaceFileWhole(const QString& path, const QByteArray& content, QString* error);

}  // namespace brumvale
