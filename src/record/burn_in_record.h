#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "record/record_file.h"

namespace brumvale {

// Keeps the record of what the program plays, and on which output device, in the record file
// (record_file.h) that `brumvale --history` reads. A session runs from Begin to End; the device
// its signal plays on comes in through Device, as the sound service learns it, and a session
// whose signal moves to another device goes on in a new part, a line of its own. A part is
// written as soon as its device is known (a session that never reaches a device played nothing
// and leaves no line), marked cut off, with the current moment as its end; the running part is
// brought up to date every update period, so that a crash or a power cut loses at most that
// much; End writes the real end and how the session ended.
//
// Lives on one thread, whose event loop runs the updates; only Device may be called from any
// thread. A file that cannot be written is reported once on standard error; the signal plays
// on all the same.
class BurnInRecord : public QObject {
 public:
  static constexpr std::chrono::milliseconds kUpdatePeriod{60'000};

  // The user's record: "brumvale/burn-in.tsv" in $XDG_STATE_HOME, or in ~/.local/state where
  // that is not set to an absolute path.
  static QString DefaultPath();

  explicit BurnInRecord(QString path = DefaultPath(),
                        std::chrono::milliseconds updatePeriod = kUpdatePeriod);
  // A session still running is written as cut off at this moment.
  ~BurnInRecord() override;
  BurnInRecord(const BurnInRecord&) = delete;
  BurnInRecord& operator=(const BurnInRecord&) = delete;

  // Starts a session with `signal` on the device last reported, if any. A session still
  // running is ended first, as cut off.
  void Begin(const SessionSignal& signal);
  // The device the signal plays on now, by the server's name and description; an empty name
  // when it plays on none (the stream closed). While a session runs, the first device it hears
  // of becomes its part's; another one ends the part at this moment, as moved, and starts the
  // next; an empty name changes nothing. Safe to call from any thread, also with a lock held
  // that the record's thread may want: it is handled later on the record's own thread, by its
  // event loop, in the order the calls came.
  void Device(const QString& name, const QString& description);
  // Writes the running part with the current moment as its end.
  void Update();
  // Ends the running session at this moment with `how` (Stop, Timer, Exit or Shutdown); does
  // nothing when none runs.
  void End(SessionEnd how);
  bool Running() const { return !parts_.empty(); }

  const QString& Path() const { return path_; }

  // The seconds the record file holds for the output device named `name`; none when it holds
  // no line for it. Lines the file holds that are no records are reported on standard error,
  // once in the record's life.
  std::optional<qint64> SecondsPlayedOn(const QString& name);

 private:
  void SetDevice(const QString& name, const QString& description);
  // Writes the session's parts, the running one ending now with `how`.
  void Write(SessionEnd how);
  void Warn(const QString& text, bool& warned);

  QString path_;
  QTimer updates_;
  QString session_;
  // The session's parts, the running one last; empty while no session runs.
  std::vector<RecordLine> parts_;
  QString device_;
  QString description_;
  bool writeWarned_ = false;
  bool readWarned_ = false;
};

}  // namespace brumvale
