#include "record/last_programme.h"

#include <map>

#include "record/record_file.h"

namespace brumvale {

std::optional<RecordLine> LastProgrammeLine(const QString& path) {
  const RecordContents contents = ReadRecordFile(path);
  if (!contents.error.isEmpty()) return std::nullopt;
  // Each session's line of the highest part among those that carry a programme, by its place
  // in the file.
  std::map<QString, std::size_t> lastOf;
  for (std::size_t i = 0; i < contents.lines.size(); ++i) {
    const RecordLine& line = contents.lines[i];
    if (!line.programme) continue;
    const auto [found, added] = lastOf.try_emplace(line.session, i);
    if (!added && contents.lines[found->second].part < line.part) found->second = i;
  }
  std::optional<std::size_t> latest;
  for (const auto& [session, i] : lastOf) {
    if (!latest || contents.lines[*latest].end < contents.lines[i].end ||
        (contents.lines[*latest].end == contents.lines[i].end && *latest < i)) {
      latest = i;
    }
  }
  if (!latest) return std::nullopt;
  return contents.lines[*latest];
}

}  // namespace brumvale
