#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <QTimeZone>
#include <QTreeWidget>

#include "measure/sweep.h"
#include "platform/sound_capture.h"
#include "platform/string_table.h"
#include "platform/text_ids.h"
#include "record/measurements.h"
#include "record/record_file.h"
#include "workbench/history_page.h"
#include "workbench/measure_page.h"
#include "workbench/measurement_plot.h"
#include "workbench_fixture.h"

namespace brumvale::testing {
namespace {

using View = MeasurementPlot::View;

// A response flat at `db` from 20 Hz to 20 kHz, a point every sixth of an octave.
measure::Response Flat(double db) {
  measure::Response response;
  for (double f = 20; f <= 20001; f *= std::pow(2.0, 1.0 / 6)) {
    response.frequency.push_back(f);
    response.magnitude_db.push_back(db);
    response.phase_deg.push_back(0);
  }
  return response;
}

// Every third octave at `db` with a deviation of `deviation`, but those in `moved` moved by it.
std::vector<measure::BandScatter> Bands(double db, double deviation,
                                        const std::vector<std::pair<double, double>>& moved = {}) {
  std::vector<measure::BandScatter> bands;
  for (const measure::ThirdOctave& band : measure::ThirdOctavesBetween(20, 20000)) {
    double level = db;
    for (const auto& [nominal, by] : moved) {
      if (nominal == band.nominal) level += by;
    }
    bands.push_back({band.nominal, level, deviation, 2 * deviation, 3});
  }
  return bands;
}

PlottedMeasurement Measured(const char* name, double hours, double db, double deviation,
                            const std::vector<std::pair<double, double>>& moved = {}) {
  PlottedMeasurement m;
  m.name = QString::fromLatin1(name);
  m.hours = hours;
  m.response = Flat(db);
  m.scatter = Bands(db, deviation, moved);
  return m;
}

// How far apart two colours are, the largest of their channels' differences.
int Distance(QColor a, QColor b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

QColor Over(QColor shade, QColor base) {
  const double a = shade.alphaF();
  return QColor::fromRgbF(static_cast<float>(shade.redF() * a + base.redF() * (1 - a)),
                          static_cast<float>(shade.greenF() * a + base.greenF() * (1 - a)),
                          static_cast<float>(shade.blueF() * a + base.blueF() * (1 - a)));
}

TEST(MeasurementPlotTest, MapsFrequenciesAndLevelsToPixels) {
  MeasurementPlot plot(1033);
  plot.resize(640, 360);
  const QRectF area = plot.Area();
  ASSERT_GT(area.width(), 400);
  const struct {
    double hz;
    double across;  // of the area's width
  } frequencies[] = {
      {20, 0}, {200, 1.0 / 3}, {1000, std::log10(50.0) / 3}, {2000, 2.0 / 3}, {20000, 1}};
  for (const auto& f : frequencies) {
    SCOPED_TRACE(f.hz);
    EXPECT_NEAR(plot.XOf(f.hz), area.left() + f.across * area.width(), 1e-9);
  }

  // The vertical axis in steps of 5 or 10 dB round what is shown, 20 dB at least; ohms from 0.
  const struct {
    View view;
    double lowest, highest;
    double bottom, top, step;
  } ranges[] = {
      {View::Response, -3, 2, -10, 10, 5},
      {View::Response, -12, 7, -15, 10, 5},
      {View::Response, -47.2, 3.1, -50, 10, 10},
      {View::Impedance, 6.1, 38, 0, 40, 10},
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.lowest);
    PlottedMeasurement m;
    m.response.frequency = {20, 1000, 20000};
    m.response.magnitude_db = {r.lowest, r.highest, r.lowest};
    m.impedance.frequency = m.response.frequency;
    m.impedance.ohms = {r.highest, r.lowest, r.lowest};
    plot.SetView(r.view);
    plot.Show({m});
    EXPECT_EQ(plot.Bottom(), r.bottom);
    EXPECT_EQ(plot.Top(), r.top);
    EXPECT_EQ(plot.Step(), r.step);
    EXPECT_NEAR(plot.YOf(r.bottom), area.bottom(), 1e-9);
    EXPECT_NEAR(plot.YOf(r.top), area.top(), 1e-9);
    EXPECT_NEAR(plot.YOf((r.bottom + r.top) / 2), area.center().y(), 1e-9);
  }
}

TEST(MeasurementPlotTest, TwoMeasurementsShowBothCurvesAndTheirScatter) {
  MeasurementPlot plot(1033);
  plot.resize(640, 360);
  plot.Show({Measured("before", 12, -10, 2), Measured("after", 40, 0, 2)});
  QImage image(plot.size(), QImage::Format_ARGB32);
  plot.render(&image);
  const QColor base = plot.palette().color(QPalette::Base);
  // At 280 Hz, inside the 250 Hz band and clear of the grid's lines.
  const double x = plot.XOf(280);
  const auto at = [&](double db) {
    return image.pixelColor(static_cast<int>(x), static_cast<int>(std::lround(plot.YOf(db))));
  };
  const struct {
    const char* what;
    double db;
    QColor expected;
  } points[] = {
      {"the earlier curve", -10, plot.EarlierColour()},
      {"the later curve", 0, plot.LaterColour()},
      {"the earlier scatter", -11.5, Over(MeasurementPlot::Shade(plot.EarlierColour()), base)},
      {"the later scatter", 1.5, Over(MeasurementPlot::Shade(plot.LaterColour()), base)},
      {"between the bands", -6, base},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(p.what);
    EXPECT_LE(Distance(at(p.db), p.expected), 24) << at(p.db).name().toStdString();
  }
}

TEST(MeasurementPlotTest, DescriptionNamesTheBandsChangedBeyondTheScatter) {
  const struct {
    const char* name;
    std::vector<std::pair<double, double>> moved;
    const char* said;
  } cases[] = {
      {"two bands moved",
       {{1000, 2.1}, {4000, -1.5}, {8000, 0.4}},
       "2 bands changed beyond the scatter: 1 kHz +2.1 dB, 4 kHz -1.5 dB."},
      {"one band", {{63, 3}}, "1 band changed beyond the scatter: 63 Hz +3.0 dB."},
      {"within the scatter", {{1000, 0.4}}, "No band changed beyond the scatter."},
  };
  MeasurementPlot plot(1033);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plot.Show(
        {Measured("5 Jan 09:00", 12, -6, 0.3), Measured("7 Jan 09:00", 40, -6, 0.3, c.moved)});
    const QString description = plot.accessibleDescription();
    EXPECT_TRUE(description.startsWith(
        "Frequency responses of 5 Jan 09:00 (before) and 7 Jan 09:00 (after) from 20 Hz to 20 "
        "kHz"))
        << description.toStdString();
    EXPECT_TRUE(description.contains("28 h 0 min played between them"))
        << description.toStdString();
    EXPECT_TRUE(description.endsWith(c.said)) << description.toStdString();
  }
  plot.Show({});
  EXPECT_EQ(plot.accessibleDescription(), LoadResString(text::kMeasurementPlotEmpty, 1033));
}

// A measurement kept as the program keeps one.
StoredMeasurement Kept(const char* device, int day, qint64 hours, MeasurementKind kind, double db) {
  StoredMeasurement m;
  m.kind = kind;
  m.device = QString::fromLatin1(device);
  m.input = QStringLiteral("mic");
  m.time = QDateTime(QDate(2027, 1, day), QTime(9, 0), QTimeZone::utc());
  m.seconds_played = hours * 3600;
  m.settings.repeats = 2;
  m.response = Flat(db);
  std::vector<measure::BandLevel> levels;
  for (const measure::ThirdOctave& band : measure::ThirdOctavesBetween(20, 20000)) {
    levels.push_back({band.nominal, db});
  }
  m.repeats = {levels, levels};
  if (kind == MeasurementKind::kImpedance) {
    m.impedance.frequency = {20, 50, 52, 54, 200, 20000};
    m.impedance.ohms = {9, 30, 38, 30, 6.2, 12};
    m.impedance.degrees = {40, 10, 0, -10, 0, 30};
    m.thiele_small = measure::ThieleSmall{6.1, 52.3, 38, 45, 60, 3.21, 0.45, 0.39};
  }
  return m;
}

class MeasurePageTest : public WorkbenchTest {
 protected:
  void Keep(const StoredMeasurement& measurement) {
    StoredMeasurement m = measurement;
    QString error;
    ASSERT_TRUE(SaveMeasurement(state.filePath(QStringLiteral("measurements")), m, &error))
        << error.toStdString();
  }
  static int Rows(MeasurePage& page) { return page.List().topLevelItemCount(); }
  static void Choose(MeasurePage& page, std::vector<int> rows) {
    page.List().clearSelection();
    for (const int row : rows) page.List().topLevelItem(row)->setSelected(true);
  }
};

TEST_F(MeasurePageTest, ListsTheDevicesMeasurementsAndPlotsTheChosen) {
  Keep(Kept("speakers", 5, 12, MeasurementKind::kResponse, -6));
  Keep(Kept("headset", 6, 3, MeasurementKind::kResponse, -3));
  Keep(Kept("speakers", 7, 40, MeasurementKind::kResponse, -4));
  MeasurePage& page = Bench().Measure();
  // The bar finds the default, "speakers", and the page lists its two.
  ASSERT_TRUE(Eventually([&] { return Rows(page) == 2; }));
  const QTreeWidgetItem first = *page.List().topLevelItem(0);
  EXPECT_EQ(first.text(0), QLocale().toString(Kept("speakers", 5, 12, {}, 0).time.toLocalTime(),
                                              QLocale::ShortFormat));
  EXPECT_EQ(first.text(1), "12 h 0 min");
  EXPECT_EQ(first.text(2), "Response");
  EXPECT_TRUE(page.Status().text().startsWith(LoadResString(text::kChooseMeasurements, 1033)));

  Choose(page, {0, 1});
  ASSERT_EQ(page.Plot().Shown().size(), 2u);
  EXPECT_EQ(page.Plot().Shown()[0].name, first.text(0));
  EXPECT_EQ(page.Plot().Shown()[1].hours, 40);
  // The later is 2 dB up in every band, beyond the repeats' (nil) scatter.
  ASSERT_TRUE(page.Plot().Change());
  EXPECT_TRUE(page.Plot().Change()->AnyChanged());
  EXPECT_TRUE(page.Plot().accessibleDescription().contains("28 h 0 min played between them"));
  EXPECT_TRUE(page.Figures().isHidden());

  // A measurement kept while the page is open is listed; an impedance is plotted as one, with
  // its figures.
  Keep(Kept("speakers", 8, 41, MeasurementKind::kImpedance, 20));
  ASSERT_TRUE(Eventually([&] { return Rows(page) == 3; }));
  EXPECT_EQ(page.List().topLevelItem(0)->isSelected(), true);
  Choose(page, {2});
  EXPECT_EQ(page.Plot().ShownView(), View::Impedance);
  EXPECT_EQ(page.ViewChoice().currentText(), "Impedance");
  EXPECT_FALSE(page.Figures().isHidden());
  EXPECT_EQ(page.Figures().text(), "Re 6.10 Ω    Fs 52.3 Hz    Qms 3.21    Qes 0.45    Qts 0.39");
  EXPECT_TRUE(page.Plot().accessibleDescription().contains(
      "The resonance Fs lies at 52.3 Hz, where the impedance reaches 38.0 ohms."));

  // Two impedances: the resonance of each, the earlier's first.
  StoredMeasurement later = Kept("speakers", 9, 60, MeasurementKind::kImpedance, 20);
  later.thiele_small->fs = 48.1;
  Keep(later);
  ASSERT_TRUE(Eventually([&] { return Rows(page) == 4; }));
  Choose(page, {2, 3});
  EXPECT_EQ(page.Figures().text(),
            "Before: Re 6.10 Ω    Fs 52.3 Hz    Qms 3.21    Qes 0.45    Qts 0.39\n"
            "After: Re 6.10 Ω    Fs 48.1 Hz    Qms 3.21    Qes 0.45    Qts 0.39");
  const QString description = page.Plot().accessibleDescription();
  EXPECT_GE(description.indexOf("Fs lies at 52.3 Hz"), 0);
  EXPECT_LT(description.indexOf("Fs lies at 52.3 Hz"), description.indexOf("Fs lies at 48.1 Hz"));

  page.DeviceChanged("headset");
  EXPECT_EQ(Rows(page), 1);
  page.DeviceChanged("nothing-here");
  EXPECT_EQ(Rows(page), 0);
  EXPECT_TRUE(page.Status().text().startsWith(LoadResString(text::kNoMeasurementsOfDevice, 1033)));
}

TEST_F(MeasurePageTest, EveryControlIsNamedInEachLanguage) {
  for (const int language : {1033, 2052, 1028}) {
    SCOPED_TRACE(language);
    WorkbenchServices services{sound, devices, clocks, dialogs};
    services.language = language;
    WorkbenchContext context{services, Bench().Player()};
    MeasurePage page(context);
    const QWidget* controls[] = {&page.List(),        &page.Plot(),          &page.ViewChoice(),
                                 &page.InputChoice(), &page.MeasureButton(), &page.Status(),
                                 &page.Figures()};
    for (const QWidget* control : controls) {
      SCOPED_TRACE(control->objectName().toStdString());
      EXPECT_FALSE(control->accessibleName().isEmpty());
      EXPECT_FALSE(control->accessibleName().contains(u'&'));
    }
    EXPECT_FALSE(page.Plot().accessibleDescription().isEmpty());
    EXPECT_EQ(page.ViewChoice().count(), 3);
  }
  QTabWidget& pages = Bench().Pages();
  EXPECT_EQ(pages.tabText(pages.indexOf(&Bench().Measure())), "Measure");
  EXPECT_EQ(pages.indexOf(&Bench().Measure()), pages.indexOf(&Bench().History()) + 1);
}

// An input that records as soon as it is asked, and hands over the sweep as a loudspeaker 6 dB
// down in a quiet room would give it back; or one that is not there.
class FakeCapture : public SoundCapture {
 public:
  void Start(const std::string& source, int) override {
    sources.push_back(source);
    state = there ? State::Recording : State::Failed;
    frames = 0;
  }
  State Now() override { return state; }
  // A tenth of a second more each time it is asked.
  std::size_t Frames() override { return state == State::Recording ? frames += 4800 : 0; }
  std::vector<float> Stop() override {
    if (state == State::Failed) return {};
    state = State::Idle;
    const measure::Sweep sweep = measure::MakeSweep({});
    std::mt19937 noise(7);
    std::normal_distribution<float> hiss(0, 1e-4f);
    std::vector<float> heard;
    for (const float s : sweep.samples) heard.push_back(s / 2 + hiss(noise));
    return heard;
  }

  bool there = true;
  State state = State::Idle;
  std::size_t frames = 0;
  std::vector<std::string> sources;
};

TEST_F(MeasurePageTest, MeasureRecordsFromTheChosenInputAndKeepsTheMeasurement) {
  const struct {
    const char* name;
    bool there;
    int kept;
  } cases[] = {{"an input that records", true, 1}, {"an input gone", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCapture capture;
    capture.there = c.there;
    QTemporaryDir directory;
    WorkbenchServices services{sound, devices, clocks, dialogs};
    services.measurementsPath = directory.filePath(QStringLiteral("measurements"));
    // The speakers have played 12 and a half hours by the record.
    services.recordPath = directory.filePath(QStringLiteral("burn-in.tsv"));
    RecordLine played;
    played.session = QStringLiteral("00000000000000a1");
    played.start = QDateTime(QDate(2027, 1, 4), QTime(9, 0), QTimeZone::utc());
    played.end = played.start.addSecs(45000);
    played.seconds = 45000;
    played.ended = SessionEnd::Stop;
    played.device = QStringLiteral("speakers");
    QString error;
    ASSERT_TRUE(WriteSessionLines(services.recordPath, played.session, {played}, &error))
        << error.toStdString();
    services.capture = &capture;
    services.inputs = [] {
      return std::vector<ListedInput>{{"monitor", "Monitor of Speakers", false, true},
                                      {"mic", "Microphone", true, false}};
    };
    WorkbenchContext context{services, Bench().Player()};
    MeasurePage page(context);
    page.DeviceChanged("speakers");
    ASSERT_TRUE(Eventually([&] { return page.MeasureButton().isEnabled(); }));
    EXPECT_EQ(page.InputChoice().count(), 2);
    EXPECT_EQ(page.InputChoice().currentText(), "Microphone (default)");

    // Nothing is measured while the player plays.
    Bench().Player().PlayChannelTest({ChannelPosition::FrontLeft, ChannelPosition::FrontRight});
    ASSERT_NE(Bench().Player().Now().playing, SessionPlayer::Playing::Nothing);
    page.PlayerChanged();
    EXPECT_FALSE(page.MeasureButton().isEnabled());
    Bench().Player().Stop();
    page.PlayerChanged();
    ASSERT_TRUE(page.MeasureButton().isEnabled());

    // Each repeat's sweep is heard to its end as soon as it plays.
    sound.stepsPosition = measure::MakeSweep({}).samples.size();
    page.MeasureButton().click();
    EXPECT_FALSE(page.MeasureButton().isEnabled());
    ASSERT_TRUE(Eventually([&] { return page.MeasurementsKept() == 1; }, std::chrono::seconds(30)))
        << static_cast<int>(page.Live()->Now().phase) << " repeat " << page.Live()->Now().repeat
        << " heard " << page.Live()->Now().heard << " plays " << sound.steps.size() << " "
        << page.Status().text().toStdString();
    ASSERT_TRUE(page.Live());
    EXPECT_EQ(capture.sources.front(), "mic");
    // A measurement is on disk before the page counts it kept, and a failed one is not kept.
    EXPECT_EQ(QDir(services.measurementsPath).entryList(QDir::Files).size(), c.kept);
    if (c.kept) ASSERT_TRUE(Eventually([&] { return Rows(page) == 1; }));
    EXPECT_EQ(Rows(page), c.kept);
    if (c.kept) {
      ASSERT_EQ(page.Listed().front().repeats.size(), 3u);
      EXPECT_EQ(page.List().topLevelItem(0)->text(1), "12 h 30 min");
      EXPECT_NEAR(page.Listed().front().response.magnitude_db[100], -6.0, 0.5);
      EXPECT_TRUE(page.MeasureButton().isEnabled());
    } else {
      EXPECT_TRUE(page.Status().text().endsWith(
          LoadResString(text::kMeasurementFailed, 1033).arg(FailureText(page.Live()->Now(), 1033))))
          << page.Status().text().toStdString();
      EXPECT_EQ(page.Live()->Now().failure, LiveMeasurement::Failure::NoInput);
    }
  }
}

}  // namespace
}  // namespace brumvale::testing
