#pragma once

// The burn-in record's file: a plain text file of tab-separated lines, one per session and
// output device (record_line.h), for `awk`, a spreadsheet and `brumvale --history`. It starts
// with two comment lines, the second naming the columns. Lines that start with "#" and empty
// lines are comments; any other line that does not read as a record line is skipped by the
// readers, and kept as it is by the writers.
//
// Each program that plays writes only the lines of its own session, however many programs
// write the file at once: it merges them into the file as it finds it, under the file's lock
// (atomic_file.h).

#include <vector>

#include <QString>

#include "platform/interface_language.h"
#include "record/record_line.h"

namespace brumvale {

// What a reader finds in the record file.
struct RecordContents {
  std::vector<RecordLine> lines;
  // The numbers (from 1) of the lines that are neither record lines nor comments.
  std::vector<int> skipped;
  // "<path>: <reason>" where the file is there but could not be read (no permission, a
  // directory, an I/O error); empty when it was read or does not exist.
  QString error;
  // The system's error number behind `error`; 0 with none.
  int errorNumber = 0;
};

// Reads the record file; nothing, and no skipped line and no error, where there is no file.
RecordContents ReadRecordFile(const QString& path);

// The warning about the lines `contents` skipped, one line ending in a line break, in
// `language` (English where none is given); empty when it skipped none.
QString SkippedLinesWarning(const QString& path, const std::vector<int>& skipped,
                            int language = kLangEnglish);

// Replaces the lines of `session` in the record file by `lines` (in their place, or at the end
// for a new session), keeping every other line as it is; makes the file and its directory
// where they are missing, and writes through a symbolic link to the file it names. Writers in
// other processes wait for each other on "<path>.lock", for a while: a lock held longer fails
// the write, and the caller tries again at its next update. False, with `error` set, when the
// file could not be read or written; it stays as it was.
bool WriteSessionLines(const QString& path, const QString& session,
                       const std::vector<RecordLine>& lines, QString* error);

}  // namespace brumvale
