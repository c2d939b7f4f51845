#include "windowless/progress_line.h"

#include <sys/ioctl.h>

#include <algorithm>

#include <QStringList>

#include "cli/terminal_columns.h"
#include "platform/string_table.h"
#include "platform/text_ids.h"

namespace brumvale {
namespace {

using text::kElapsedWord;
using text::kRemainingWord;

// A device's name cut shorter than this says nothing; the line leaves it out instead.
constexpr int kShortestDevice = 6;

// Clears the terminal's line from the cursor on.
constexpr char kClearToEnd[] = "\033[K";

}  // namespace

QString Duration(long long seconds) {
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString Elided(const QString& text, int columns) {
  if (TerminalColumns(text) <= columns) return text;
  const QString mark = QStringLiteral("...");
  // Where not even the mark fits, a cut the reader cannot see is still better than a line that
  // wraps.
  const QString cutMark = TerminalColumns(mark) <= columns ? mark : QString();
  QString start;
  for (const char32_t c : text.toUcs4()) {
    const QString next = start + QString::fromUcs4(&c, 1);
    if (TerminalColumns(next) + TerminalColumns(cutMark) > columns) break;
    start = next;
  }
  return start + cutMark;
}

QString ElapsedText(long long seconds, int language) {
  return LoadResString(kElapsedWord, language) + u' ' + Duration(seconds);
}

QString ProgressText(const Progress& progress, int language, int columns) {
  QStringList parts{progress.signal, progress.device,
                    ElapsedText(progress.elapsedSeconds, language)};
  if (progress.totalSeconds) {
    parts << LoadResString(kRemainingWord, language) + u' ' +
                 Duration(std::max(*progress.totalSeconds - progress.elapsedSeconds, 0LL));
  }
  const QString separator = QStringLiteral(" | ");
  const QString line = parts.join(separator);
  const int fits = columns - 1;
  if (columns <= 0 || TerminalColumns(line) <= fits) return line;
  const int room = fits - (TerminalColumns(line) - TerminalColumns(parts[1]));
  if (room >= kShortestDevice) {
    parts[1] = Elided(parts[1], room);
  } else {
    parts.removeAt(1);
  }
  return Elided(parts.join(separator), std::max(fits, 0));
}

QString DrawnInPlace(const QString& line) { return u'\r' + line + QLatin1String(kClearToEnd); }

QString ClearedLine() { return u'\r' + QLatin1String(kClearToEnd); }

int TerminalWidth(std::FILE* stream) {
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace brumvale
