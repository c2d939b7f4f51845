#include "workbench/programmes_page.h"

#include <exception>
#include <utility>

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "cli/burn_in_time.h"
#include "cli/programme_file.h"
#include "platform/string_table.h"
#include "platform/text_ids.h"
#include "record/burn_in_record.h"
#include "session/signal_table.h"
#include "workbench/spoken_label.h"

namespace brumvale {
namespace {

using namespace text;
using Playing = SessionPlayer::Playing;

// What each built-in is for, by its name; none for one not described here.
int PurposeOf(const QString& builtIn) {
  if (builtIn == QLatin1String("headphones")) return kHeadphonesProgrammeFor;
  if (builtIn == QLatin1String("speakers")) return kSpeakersProgrammeFor;
  if (builtIn == QLatin1String("power-cycles")) return kPowerCyclesProgrammeFor;
  return 0;
}

// A built-in by its name, a file by its own name without the folders.
QString ShownName(const QString& programme) {
  return BuiltInProgrammeName(programme) ? programme : QFileInfo(programme).fileName();
}

QString LengthText(const std::vector<ProgrammeStep>& steps, int language) {
  return LoadResString(kProgrammeLength, language)
      .arg(ProgrammeTime(ProgrammeSeconds(steps), language),
           ProgrammeTime(SoundingSeconds(steps), language));
}

std::vector<ProgrammeTimeline::Step> TimelineSteps(const std::vector<ProgrammeStep>& steps) {
  std::vector<ProgrammeTimeline::Step> shown;
  shown.reserve(steps.size());
  for (const ProgrammeStep& step : steps) {
    ProgrammeTimeline::Step s{step.seconds, std::nullopt, kDefaultStepLevel};
    if (step.signal) {
      s.waveform = step.signal->waveform.value_or(Waveform::Sine);
      s.level = step.signal->level.value_or(kDefaultStepLevel);
    }
    shown.push_back(s);
  }
  return shown;
}

// Whole seconds from `frame` to `end`, a second begun counted whole.
long long SecondsLeft(std::uint64_t frame, std::uint64_t end) {
  if (frame >= end) return 0;
  return static_cast<long long>((end - frame + kProgrammeRate - 1) / kProgrammeRate);
}

QString Failure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("?");
  }
}

}  // namespace

ProgrammesPage::ProgrammesPage(WorkbenchContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      language_(context.Language()),
      timeline_(context.Language()) {
  setObjectName(QStringLiteral("programmesPage"));
  const auto text = [this](int id) { return LoadResString(id, language_); };
  // The built-ins' names stay as the command line takes them; what each is for is in the
  // user's language.
  listLabel_.setText(text(kProgrammeListName));
  listLabel_.setBuddy(&list_);
  list_.setAccessibleName(text(kProgrammeListName));
  list_.setWordWrap(true);
  list_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_.setSpacing(2);
  for (const QString& name : BuiltInProgrammeNames()) {
    const LoadedProgramme builtIn = LoadProgramme(name, std::nullopt, language_);
    const int purpose = PurposeOf(name);
    QString shown =
        LoadResString(kProgrammeItem, language_).arg(name, LengthText(builtIn.steps, language_));
    if (purpose) shown += u'\n' + text(purpose);
    auto* item = new QListWidgetItem(shown, &list_);
    item->setData(Qt::UserRole, name);
  }
  open_.setText(text(kOpenProgrammeButton));
  open_.setAccessibleName(SpokenLabel(text(kOpenProgrammeButton)));
  mistake_.setWordWrap(true);
  mistake_.setTextInteractionFlags(Qt::TextSelectableByMouse);
  mistake_.setAccessibleName(text(kProgrammeMistakeName));
  mistake_.hide();
  summary_.setWordWrap(true);
  start_.setText(text(kStartProgrammeButton));
  start_.setAccessibleName(SpokenLabel(text(kStartProgrammeButton)));
  stop_.setText(text(kStopProgrammeButton));
  stop_.setAccessibleName(SpokenLabel(text(kStopProgrammeButton)));
  resume_.setText(text(kResumeProgrammeButton));
  resume_.setAccessibleName(SpokenLabel(text(kResumeProgrammeButton)));
  resumeText_.setWordWrap(true);
  status_.setWordWrap(true);
  status_.setAccessibleName(text(kProgrammeStatusName));
  awake_.setText(text(kKeptAwake));
  awake_.setWordWrap(true);

  auto* layout = new QGridLayout(this);
  auto* choice = new QVBoxLayout;
  choice->addWidget(&listLabel_);
  choice->addWidget(&list_, 1);
  choice->addWidget(&open_, 0, Qt::AlignLeft);
  layout->addLayout(choice, 0, 0, 3, 1);
  layout->addWidget(&summary_, 0, 1);
  layout->addWidget(&mistake_, 1, 1);
  layout->addWidget(&timeline_, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(&start_);
  buttons->addWidget(&stop_);
  buttons->addWidget(&resume_);
  buttons->addWidget(&resumeText_, 1);
  layout->addLayout(buttons, 3, 1);
  layout->addWidget(&status_, 4, 1);
  layout->addWidget(&awake_, 5, 1);
  layout->setRowStretch(2, 1);
  layout->setColumnStretch(1, 3);
  layout->setColumnStretch(0, 2);
  setTabOrder(&list_, &open_);
  setTabOrder(&open_, &start_);
  setTabOrder(&start_, &stop_);
  setTabOrder(&stop_, &resume_);

  connect(&list_, &QListWidget::currentRowChanged, this, [this](int row) { Choose(row); });
  connect(&open_, &QPushButton::clicked, this, [this] { Open(); });
  connect(&start_, &QPushButton::clicked, this, [this] { Start(); });
  connect(&stop_, &QPushButton::clicked, this, [this] { Stop(); });
  connect(&resume_, &QPushButton::clicked, this, [this] { Resume(); });

  list_.setCurrentRow(0);
  AskRecord();
  UpdateButtons();
}

template <typename T>
void ProgrammesPage::OffThread(std::function<T()> make,
                               std::function<void(std::optional<T>, const QString&)> done) {
  auto result = std::make_shared<std::optional<T>>();
  work_.Start(
      [result, make = std::move(make)] {
        result->emplace(make());
        return std::vector<std::uint8_t>{};
      },
      this,
      [result, done = std::move(done)](ImageRender::Rendered rendered) {
        if (rendered.failure) {
          done(std::nullopt, Failure(rendered.failure));
        } else {
          done(std::move(*result), {});
        }
      });
}

bool ProgrammesPage::Settled() const {
  return reading_ == readAnswered_ && preparing_ == prepareAnswered_ && asking_ == askAnswered_;
}

void ProgrammesPage::Choose(int row) {
  QListWidgetItem* item = list_.item(row);
  if (!item) return;
  const QString name = item->data(Qt::UserRole).toString();
  const int language = language_;
  const std::uint64_t asked = ++reading_;
  chosen_.reset();
  UpdateButtons();
  OffThread<LoadedProgramme>(
      [name, language] { return LoadProgramme(name, std::nullopt, language); },
      [this, asked, row](std::optional<LoadedProgramme> read, const QString& failure) {
        if (asked != reading_) return;
        readAnswered_ = asked;
        if (!read) {
          read.emplace();
          read->error = failure;
        }
        chosen_ = std::move(read);
        // A file's entry shows its length once it has been read.
        QListWidgetItem* chosenItem = list_.item(row);
        if (chosenItem && chosen_->Loaded() && !BuiltInProgrammeName(chosen_->name)) {
          chosenItem->setText(
              LoadResString(kProgrammeItem, language_)
                  .arg(QFileInfo(chosen_->name).fileName(), LengthText(chosen_->steps, language_)) +
              u'\n' + LoadResString(kProgrammeFileFor, language_));
        }
        if (!playing_) ShowProgramme(*chosen_);
        UpdateButtons();
      });
}

void ProgrammesPage::Open() {
  const QString file =
      context_.services.dialogs.OpenFile(this, LoadResString(kOpenProgrammeTitle, language_),
                                         LoadResString(kProgrammeFileFilter, language_));
  if (file.isEmpty()) return;
  const QString path = QFileInfo(file).absoluteFilePath();
  for (int row = 0; row < list_.count(); ++row) {
    if (list_.item(row)->data(Qt::UserRole).toString() == path) {
      // Read again: the file may have been mended since.
      if (list_.currentRow() == row) {
        Choose(row);
      } else {
        list_.setCurrentRow(row);
      }
      return;
    }
  }
  auto* item = new QListWidgetItem(QFileInfo(path).fileName(), &list_);
  item->setData(Qt::UserRole, path);
  item->setToolTip(path);
  list_.setCurrentItem(item);
}

void ProgrammesPage::ShowProgramme(const LoadedProgramme& programme) {
  if (!programme.Loaded()) {
    // The reason quotes the line the mistake is in.
    mistake_.setText(programme.error);
    mistake_.show();
    summary_.clear();
    timeline_.SetSteps({});
    return;
  }
  mistake_.clear();
  mistake_.hide();
  const QString name =
      BuiltInProgrammeName(programme.name) ? programme.name : QFileInfo(programme.name).fileName();
  summary_.setText(LoadResString(kProgrammeSummary, language_)
                       .arg(name, QString::number(programme.steps.size()),
                            LengthText(programme.steps, language_)));
  timeline_.SetSteps(TimelineSteps(programme.steps));
}

void ProgrammesPage::Start() {
  if (!chosen_ || !chosen_->Loaded() || playing_ || preparing_ != prepareAnswered_) return;
  const std::uint64_t asked = ++preparing_;
  status_.setText(LoadResString(kPreparingProgramme, language_));
  UpdateButtons();
  // Every step's loop is rendered here: a second or so for a long programme.
  OffThread<ProgrammePlan>(
      [programme = *chosen_] { return PlanProgramme(programme); },
      [this, asked](std::optional<ProgrammePlan> plan, const QString& failure) {
        if (asked != preparing_) return;
        prepareAnswered_ = asked;
        if (!plan) {
          status_.setText(LoadResString(kProgrammeNotPrepared, language_).arg(failure));
          UpdateButtons();
          return;
        }
        Play(std::move(*plan));
      });
}

void ProgrammesPage::Stop() {
  if (preparing_ != prepareAnswered_) {
    // The plan under way is dropped when it comes.
    prepareAnswered_ = ++preparing_;
    status_.clear();
  }
  context_.player.Stop();
  PlayerChanged();
}

void ProgrammesPage::Resume() {
  if (!resumable_ || playing_) return;
  ProgrammePlan plan = std::move(*resumable_);
  resumable_.reset();
  Play(std::move(plan));
}

void ProgrammesPage::AskRecord() {
  if (context_.services.recordPath.isEmpty()) return;
  const std::uint64_t asked = ++asking_;
  const QString path = context_.services.recordPath;
  const int language = language_;
  BurnInRecord* record = context_.services.record;
  OffThread<ProgrammeStart>(
      [path, language, record] {
        // A run that has just ended has its last line on its way to the file: read it once
        // there.
        if (record) record->WaitUntilWritten(BurnInRecord::kLastWriteLimit);
        Presets presets;
        presets.resume = true;
        return StartProgramme(presets, path, language);
      },
      [this, asked](std::optional<ProgrammeStart> start, const QString&) {
        if (asked != asking_) return;
        askAnswered_ = asked;
        resumable_.reset();
        resumeText_.clear();
        if (start && start->plan) {
          resumable_ = std::move(start->plan);
          resumeText_.setText(start->message);
        }
        UpdateButtons();
      });
}

void ProgrammesPage::Play(ProgrammePlan plan) {
  // Asked for the record again once this run ends: what it holds now is of the run before.
  askAnswered_ = ++asking_;
  resumable_.reset();
  playing_ = std::make_shared<const ProgrammePlan>(plan);
  ShowProgramme(playing_->programme);
  timeline_.SetPlace(playing_->from, kProgrammeRate);
  context_.player.PlayProgramme(std::move(plan));
  PlayerChanged();
}

void ProgrammesPage::PlayerChanged() {
  const SessionPlayer::Status& now = context_.player.Now();
  const bool playing = now.playing == Playing::Programme && playing_;
  if (playing) {
    timeline_.SetPlace(now.programme ? now.programme->frame : playing_->from, kProgrammeRate);
    ShowStatus();
  } else if (playing_) {
    // The run ended, played to its end or stopped: the record now says how far it got.
    const bool ended = now.programme && now.programme->ended;
    status_.setText(ended ? LoadResString(kProgrammePlayedToEnd, language_)
                                .arg(ShownName(playing_->programme.name))
                          : QString());
    timeline_.SetPlace(std::nullopt, kProgrammeRate);
    playing_.reset();
    if (chosen_) ShowProgramme(*chosen_);
    AskRecord();
  }
  UpdateButtons();
}

void ProgrammesPage::ShowStatus() {
  const ProgrammePlan& plan = *playing_;
  const std::optional<ProgrammeScheduler::State>& state = context_.player.Now().programme;
  const std::uint64_t frame = state ? state->frame : plan.from;
  const std::size_t step = state ? state->step : plan.StepAt(frame);
  const std::optional<Presets>& signal = plan.programme.steps[step].signal;
  QString what = LoadResString(kRestStep, language_);
  if (signal) {
    const Waveform waveform = signal->waveform.value_or(Waveform::Sine);
    what = LoadResString(kSignalAtLevel, language_)
               .arg(LoadResString(SignalOf(waveform).nameId, language_),
                    QString::number(signal->level.value_or(kDefaultStepLevel)));
  }
  const std::uint64_t stepEnd = plan.starts[step] + plan.steps[step].frames;
  status_.setText(LoadResString(kProgrammeStepStatus, language_)
                      .arg(QString::number(step + 1), QString::number(plan.steps.size()), what,
                           Duration(SecondsLeft(frame, stepEnd)),
                           Duration(SecondsLeft(frame, plan.totalFrames))));
}

void ProgrammesPage::UpdateButtons() {
  const bool playing = playing_ != nullptr;
  const bool preparing = preparing_ != prepareAnswered_;
  const bool busy = playing || preparing;
  start_.setEnabled(!busy && chosen_ && chosen_->Loaded());
  stop_.setEnabled(busy);
  // Resume only where the record's run would go on, and says where.
  const bool resumable = resumable_.has_value() && !busy;
  resume_.setVisible(resumable);
  resumeText_.setVisible(resumable);
  list_.setEnabled(!busy);
  open_.setEnabled(!busy);
  awake_.setVisible(playing);
}

}  // namespace brumvale
