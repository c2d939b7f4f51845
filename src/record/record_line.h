#pragma once

// One line of the burn-in record (record_file.h): the tab-separated fields of one part of a
// session on one output device, in this order:
//
//   session part start end seconds ended device description waveform frequency channels phase
//   volume_db [programme fingerprint step step_seconds]
//
// The last four are there only on the lines of a burn-in programme's run; the other lines end
// at volume_db. A reader takes the first 13 fields of a line of 14 to 16 and the first 17 of a
// longer one, so that a later version may add columns without this one dropping its lines.
//
// session      16 hexadecimal digits, shared by the lines of one session
// part         1, and one more for each device the session moved on to
// start, end   UTC, as 2026-12-13T13:05:09Z; read as UTC whatever the reader's time zone, so a
//              time that falls into a local clock change reads like any other
// seconds      the time the signal played on the device, in whole seconds, on a clock that stands
//              still while the machine sleeps and that no change of the date or time moves: it
//              can be less than end - start (a machine that slept during the part)
// ended        stop (Stop pressed), timer (the burn-in timer's Stop or Exit), exit (the program
//              quit otherwise), shutdown (the timer shut the computer down), moved (the signal
//              went on on the next part's device at this line's end), cut-off (the program
//              never came to write an end: it crashed, was killed or lost its power; the end is
//              its last update), lost (the sound stopped reaching the device: the server went
//              away, the device was removed or the stream failed; the session goes on in the
//              next part once it plays again), rest (a rest of the programme began; the run
//              goes on in the next part when it ends), step (the programme went on with a step
//              of another signal in the next part, at this line's end)
// device       the sound server's name of the output device (sink)
// description  the server's description of it, as mixers show it
// waveform     sine, square, triangle, white or pink, the window's; reference-pink, band, sweep,
//              tones, programme, polarity or channel-test, played without a window
// frequency    Hz for sine, square and triangle; the range as lowest-highest in Hz for band,
//              sweep and tones (20-200); empty for the others
// channels     both, left, right or none
// phase        same or reversed
// volume_db    the speaker volume at the start, in dB to a tenth; empty where unknown
// programme    the programme as the run names it: a built-in's name, or the absolute path of
//              the programme's file
// fingerprint  the SHA-256 of the programme's text, 64 lowercase hexadecimal digits, so that a
//              resumed run can tell that the file was edited since
// step         the step of the programme the run had reached when the line was last written,
//              from 1
// step_seconds the whole seconds that step had played
//
// Inside a field a tab is written \t, a line feed \n, a carriage return \r and a backslash \\.

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "engine/waveform.h"

namespace brumvale {

// How a session, or one part of it, ended; see the `ended` field. A caller ends a session with
// one of the first four. The values are in the order they were added.
enum class SessionEnd { Stop, Timer, Exit, Shutdown, Moved, CutOff, Lost, Rest, Step };

// What played in a session.
struct SessionSignal {
  Waveform waveform = Waveform::Sine;
  int frequency = 1000;  // Hz, or the lowest of a range; not written for the others
  bool left = true;
  bool right = true;
  bool reversedPhase = true;
  std::optional<double> volumeDb;  // the speaker volume, where known
  int highest = 0;                 // Hz, the highest of a range
  bool operator==(const SessionSignal&) const = default;
};

// Where a burn-in programme stands: the programme as the run names it (a built-in's name, or
// the programme file's absolute path), the SHA-256 of its text in lowercase hex, the step reached
// (from 1) and the whole seconds played of that step.
struct ProgrammePlace {
  QString name;
  QString fingerprint;
  int step = 1;
  qint64 stepSeconds = 0;
  bool operator==(const ProgrammePlace&) const = default;
};

// One line of the record: one part of a session, on one output device.
struct RecordLine {
  QString session;
  int part = 1;
  QDateTime start;  // UTC, whole seconds
  QDateTime end;
  qint64 seconds = 0;
  SessionEnd ended = SessionEnd::CutOff;
  QString device;
  QString description;
  SessionSignal signal;
  // Only on the lines of a programme's run.
  std::optional<ProgrammePlace> programme;
  bool operator==(const RecordLine&) const = default;
};

// The line as the file holds it, without its line break.
QByteArray FormatRecordLine(const RecordLine& line);
// A line of the file (without its line break; a carriage return before it is allowed) as a
// record line; none for a line that does not read as above.
std::optional<RecordLine> ParseRecordLine(const QByteArray& text);

}  // namespace brumvale
