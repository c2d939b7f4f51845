#include "workbench/measure_page.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QSplitter>
#include <QThreadPool>
#include <QVBoxLayout>

#include "platform/string_table.h"
#include "platform/text_ids.h"
#include "record/history.h"
#include "record/record_file.h"
#include "session/offline_measurement.h"
#include "workbench/spoken_label.h"

namespace brumvale {

using namespace text;

namespace {

// A burst of changes (a file written beside its place and renamed into it) is read once.
constexpr int kSettleMs = 100;

enum Column { kTimeColumn, kHoursColumn, kKindColumn, kColumns };

QString TimeText(const StoredMeasurement& m) {
  return QLocale().toString(m.time.toLocalTime(), QLocale::ShortFormat);
}

PlottedMeasurement PlottedOf(const StoredMeasurement& m) {
  PlottedMeasurement plotted;
  plotted.name = TimeText(m);
  if (m.seconds_played) plotted.hours = static_cast<double>(*m.seconds_played) / 3600;
  plotted.response = m.response;
  plotted.distortion = m.distortion;
  plotted.impedance = m.impedance;
  plotted.parameters = m.thiele_small;
  plotted.scatter = m.Scatter();
  return plotted;
}

QString Figure(double value) { return QString::number(value, 'f', value < 10 ? 2 : 1); }

}  // namespace

struct MeasurePage::Handover {
  std::mutex mutex;
  MeasurePage* page = nullptr;
};

MeasurePage::MeasurePage(WorkbenchContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      plot_(context.Language()),
      handover_(std::make_shared<Handover>()) {
  handover_->page = this;
  const int language = context_.Language();
  setObjectName(QStringLiteral("MeasurePage"));

  list_.setObjectName(QStringLiteral("measurements"));
  list_.setAccessibleName(LoadResString(kMeasurementsName, language));
  list_.setColumnCount(kColumns);
  list_.setHeaderLabels({LoadResString(kTimeHeading, language),
                         LoadResString(kHoursHeading, language),
                         LoadResString(kKindHeading, language)});
  list_.setRootIsDecorated(false);
  list_.setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_.setSelectionBehavior(QAbstractItemView::SelectRows);
  list_.header()->setStretchLastSection(true);
  connect(&list_, &QTreeWidget::itemSelectionChanged, this, [this] { Chosen(); });

  auto* viewLabel = new QLabel(LoadResString(kViewChoiceName, language));
  view_.setObjectName(QStringLiteral("measurementView"));
  view_.setAccessibleName(SpokenLabel(viewLabel->text()));
  for (const int id : {kResponseView, kDistortionView, kImpedanceView}) {
    view_.addItem(LoadResString(id, language));
  }
  viewLabel->setBuddy(&view_);
  connect(&view_, &QComboBox::currentIndexChanged, this, [this](int index) {
    plot_.SetView(static_cast<MeasurementPlot::View>(std::max(index, 0)));
    ShowFigures();
  });

  auto* inputLabel = new QLabel(LoadResString(kInputChoiceName, language));
  input_.setObjectName(QStringLiteral("measurementInput"));
  input_.setAccessibleName(SpokenLabel(inputLabel->text()));
  inputLabel->setBuddy(&input_);
  measure_.setObjectName(QStringLiteral("measure"));
  measure_.setText(LoadResString(kMeasureButton, language));
  measure_.setAccessibleName(SpokenLabel(measure_.text()));
  measure_.setEnabled(false);
  input_.setEnabled(false);
  connect(&measure_, &QPushButton::clicked, this, [this] { Measure(); });

  status_.setObjectName(QStringLiteral("measureStatus"));
  status_.setAccessibleName(LoadResString(kMeasurePageStatusName, language));
  status_.setWordWrap(true);
  status_.setTextFormat(Qt::PlainText);
  figures_.setObjectName(QStringLiteral("thieleSmall"));
  figures_.setAccessibleName(LoadResString(kThieleSmallName, language));
  figures_.setTextFormat(Qt::PlainText);
  figures_.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  figures_.hide();

  auto* controls = new QHBoxLayout;
  controls->addWidget(viewLabel);
  controls->addWidget(&view_);
  controls->addSpacing(16);
  controls->addWidget(inputLabel);
  controls->addWidget(&input_, 1);
  controls->addWidget(&measure_);
  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addLayout(controls);
  rightLayout->addWidget(&plot_, 1);
  rightLayout->addWidget(&figures_);
  auto* splitter = new QSplitter(Qt::Horizontal);
  splitter->addWidget(&list_);
  splitter->addWidget(right);
  splitter->setStretchFactor(1, 1);
  splitter->setChildrenCollapsible(false);
  // Room for the list's three columns beside the plot.
  splitter->setSizes({360, 640});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter, 1);
  layout->addWidget(&status_);
  setTabOrder(&list_, &view_);
  setTabOrder(&view_, &input_);
  setTabOrder(&input_, &measure_);

  soon_.setSingleShot(true);
  soon_.setInterval(kSettleMs);
  connect(&soon_, &QTimer::timeout, this, [this] { Read(); });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    if (!soon_.isActive()) soon_.start();
  });
  SayStatus();
  Read();
  ReadInputs();
}

MeasurePage::~MeasurePage() {
  // A reading still running hands its findings to nobody.
  const std::lock_guard lock(handover_->mutex);
  handover_->page = nullptr;
}

void MeasurePage::DeviceChanged(const std::string& device) {
  if (device == device_) return;
  device_ = device;
  Show(nullptr);
}

void MeasurePage::PlayerChanged() { SayStatus(); }

bool MeasurePage::MayMeasure() const {
  return context_.services.capture && !device_.empty() && inputs_ && !inputs_->empty() &&
         !measuring_ && !keeping_ &&
         context_.player.Now().playing == SessionPlayer::Playing::Nothing;
}

void MeasurePage::ReadInputs() {
  if (!context_.services.capture || !context_.services.inputs) return;
  QThreadPool::globalInstance()->start([handover = handover_, list = context_.services.inputs] {
    std::optional<std::vector<ListedInput>> inputs = list();
    const std::lock_guard lock(handover->mutex);
    MeasurePage* page = handover->page;
    if (!page) return;
    QMetaObject::invokeMethod(
        page, [page, inputs] { page->ShowInputs(inputs); }, Qt::QueuedConnection);
  });
}

void MeasurePage::ShowInputs(const std::optional<std::vector<ListedInput>>& inputs) {
  inputs_ = inputs;
  const QSignalBlocker quiet(input_);
  input_.clear();
  if (inputs_) {
    for (const ListedInput& input : *inputs_) {
      QString text =
          QString::fromStdString(input.description.empty() ? input.name : input.description);
      if (input.isDefault) text = LoadResString(kDefaultMarkedItem, context_.Language()).arg(text);
      input_.addItem(text, QString::fromStdString(input.name));
      if (input.isDefault) input_.setCurrentIndex(input_.count() - 1);
    }
  }
  SayStatus();
}

void MeasurePage::Measure() {
  if (!MayMeasure()) return;
  if (!live_) {
    live_ = std::make_unique<LiveMeasurement>(
        LiveMeasurement::Services{context_.services.sound, *context_.services.capture,
                                  context_.services.devices, context_.services.clocks});
    live_->changed = [this] { MeasurementChanged(); };
    live_->finished = [this] { MeasurementFinished(); };
  }
  LiveMeasurement::Settings settings;
  settings.output = device_;
  settings.input = input_.currentData().toString().toStdString();
  measuring_ = true;
  failure_.clear();
  SayStatus();
  live_->Start(settings);
}

void MeasurePage::MeasurementChanged() { SayStatus(); }

void MeasurePage::MeasurementFinished() {
  measuring_ = false;
  const LiveMeasurement::Status& now = live_->Now();
  if (now.phase != LiveMeasurement::Phase::Done || !now.result) {
    failure_ = LoadResString(kMeasurementFailed, context_.Language())
                   .arg(FailureText(now, context_.Language()));
    ++kept_;
    SayStatus();
    return;
  }
  // Kept as the repeats' mean response and distortion beside every repeat's third octaves, with
  // the hours the record gives the device by now; the record is read and the file written on a
  // thread of their own.
  const LiveMeasurement::Result& result = *now.result;
  StoredMeasurement kept = StoredOf(result);
  kept.device = QString::fromStdString(device_);
  kept.input = input_.currentData().toString();
  kept.time = QDateTime::currentDateTimeUtc();
  keeping_ = true;
  SayStatus();
  QThreadPool::globalInstance()->start(
      [handover = handover_, kept = std::move(kept), directory = context_.services.measurementsPath,
       record = context_.services.recordPath, language = context_.Language()]() mutable {
        QString said;
        const bool saved =
            !directory.isEmpty() && KeepMeasurement(kept, {directory, record}, language, &said);
        const QString failure =
            saved ? QString() : LoadResString(kMeasurementFailed, language).arg(said);
        const std::lock_guard lock(handover->mutex);
        MeasurePage* page = handover->page;
        if (!page) return;
        QMetaObject::invokeMethod(
            page,
            [page, failure] {
              page->keeping_ = false;
              page->failure_ = failure;
              ++page->kept_;
              page->SayStatus();
              page->Reread();
            },
            Qt::QueuedConnection);
      });
}

void MeasurePage::Reread() {
  soon_.stop();
  Read();
}

void MeasurePage::Read() {
  if (reading_) {
    readAgain_ = true;
    return;
  }
  reading_ = true;
  QThreadPool::globalInstance()->start(
      [handover = handover_, directory = context_.services.measurementsPath] {
        auto read = std::make_shared<const MeasurementsRead>(
            directory.isEmpty() ? MeasurementsRead{} : ReadMeasurements(directory));
        const std::lock_guard lock(handover->mutex);
        MeasurePage* page = handover->page;
        if (!page) return;
        // Posted while the page is there; Qt drops it should the page go before it comes.
        QMetaObject::invokeMethod(
            page, [page, read] { page->Show(read); }, Qt::QueuedConnection);
      });
}

void MeasurePage::Show(std::shared_ptr<const MeasurementsRead> read) {
  if (read) {
    reading_ = false;
    all_ = read->measurements;
    ++readingsShown_;
    // The directory is watched once it is there; until then its parent tells of it.
    const QString directory = context_.services.measurementsPath;
    if (!directory.isEmpty()) {
      const QString watched =
          QFileInfo(directory).isDir() ? directory : QFileInfo(directory).absolutePath();
      const QStringList before = watcher_.directories();
      if (!before.contains(watched)) {
        if (!before.isEmpty()) watcher_.removePaths(before);
        // A directory made since the reading began is read again.
        if (watcher_.addPath(watched)) readAgain_ = true;
      }
    }
    if (readAgain_) {
      readAgain_ = false;
      Read();
    }
  }
  // The same device's chosen measurements stay chosen.
  QStringList chosen;
  for (const QTreeWidgetItem* item : list_.selectedItems())
    chosen << item->data(0, Qt::UserRole).toString();
  std::vector<StoredMeasurement> listed = MeasurementsOf(all_, QString::fromStdString(device_));
  // A kept file is never rewritten: the same ids are the same measurements, and the list (its
  // place, its current row) stays as it is.
  const bool same = std::equal(
      listed.begin(), listed.end(), listed_.begin(), listed_.end(),
      [](const StoredMeasurement& a, const StoredMeasurement& b) { return a.id == b.id; });
  if (same) {
    SayStatus();
    return;
  }
  listed_ = std::move(listed);
  const QSignalBlocker quiet(list_);
  list_.clear();
  const int language = context_.Language();
  for (const StoredMeasurement& m : listed_) {
    auto* item = new QTreeWidgetItem(&list_);
    item->setText(kTimeColumn, TimeText(m));
    item->setText(kHoursColumn,
                  m.seconds_played ? PlayedTime(*m.seconds_played, language) : QString());
    item->setTextAlignment(kHoursColumn, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(kKindColumn, LoadResString(m.kind == MeasurementKind::kImpedance ? kImpedanceView
                                                                                   : kResponseView,
                                             language));
    item->setData(0, Qt::UserRole, m.id);
    item->setToolTip(kTimeColumn, m.input);
    if (chosen.contains(m.id)) item->setSelected(true);
  }
  for (int c = 0; c < kColumns; ++c) list_.resizeColumnToContents(c);
  Chosen();
}

void MeasurePage::Chosen() {
  // The earliest and the latest of those chosen: before and after.
  std::vector<std::size_t> rows;
  for (QTreeWidgetItem* item : list_.selectedItems()) {
    rows.push_back(static_cast<std::size_t>(list_.indexOfTopLevelItem(item)));
  }
  std::sort(rows.begin(), rows.end());
  std::vector<PlottedMeasurement> shown;
  if (!rows.empty()) shown.push_back(PlottedOf(listed_[rows.front()]));
  if (rows.size() > 1) shown.push_back(PlottedOf(listed_[rows.back()]));
  // An impedance is shown as one, a response as one.
  if (!rows.empty()) {
    const bool impedance = listed_[rows.back()].kind == MeasurementKind::kImpedance;
    const int view = view_.currentIndex();
    const int impedanceView = static_cast<int>(MeasurementPlot::View::Impedance);
    if (impedance && view != impedanceView) view_.setCurrentIndex(impedanceView);
    if (!impedance && view == impedanceView) view_.setCurrentIndex(0);
  }
  plot_.Show(std::move(shown));
  ShowFigures();
  SayStatus();
}

void MeasurePage::ShowFigures() {
  const std::vector<PlottedMeasurement>& shown = plot_.Shown();
  const bool impedance = plot_.ShownView() == MeasurementPlot::View::Impedance && !shown.empty() &&
                         !shown.back().impedance.frequency.empty();
  figures_.setVisible(impedance);
  if (!impedance) return;
  // One line for one measurement; for two, the earlier's above the later's, each named.
  const int language = context_.Language();
  QStringList lines;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::optional<measure::ThieleSmall>& ts = shown[i].parameters;
    const QString figures = ts ? LoadResString(kThieleSmallFigures, language)
                                     .arg(Figure(ts->re), QString::number(ts->fs, 'f', 1),
                                          Figure(ts->qms), Figure(ts->qes), Figure(ts->qts))
                               : LoadResString(kPlotNoResonance, language);
    lines << (shown.size() == 1
                  ? figures
                  : LoadResString(i == 0 ? kBeforeLegend : kAfterLegend, language).arg(figures));
  }
  const QString text = lines.join(u'\n');
  figures_.setText(text);
  figures_.setAccessibleDescription(text);
}

void MeasurePage::SayStatus() {
  const int language = context_.Language();
  QStringList said;
  if (readingsShown_ > 0 && listed_.empty()) {
    said << LoadResString(kNoMeasurementsOfDevice, language);
  } else if (!listed_.empty() && list_.selectedItems().isEmpty()) {
    said << LoadResString(kChooseMeasurements, language);
  }
  measure_.setEnabled(MayMeasure());
  input_.setEnabled(inputs_ && !inputs_->empty() && !measuring_);
  if (!context_.services.capture || !context_.services.inputs || (inputs_ && inputs_->empty())) {
    said << LoadResString(kMeasuringUnavailable, language);
  } else if (measuring_ || keeping_) {
    said << LoadResString(kMeasuringNow, language);
  } else if (!failure_.isEmpty()) {
    said << failure_;
  }
  status_.setText(said.join(u' '));
}

}  // namespace brumvale
