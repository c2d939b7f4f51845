#include <QRegularExpression>
#include <QTabWidget>
#include <QWidget>

#include "platform/string_table.h"
#include "platform/text_ids.h"
#include "workbench_fixture.h"

namespace brumvale::testing {
namespace {

TEST_F(WorkbenchTest, OpensWithItsTitleAndPagesInEachLanguage) {
  const struct {
    int language;
    const char* title;
  } cases[] = {{1033, "Brumvale Workbench"}, {2052, "Brumvale 工作台"}, {1028, "Brumvale 工作臺"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    WorkbenchServices services{sound, devices, clocks, dialogs};
    services.language = c.language;
    Workbench bench(services);
    EXPECT_EQ(bench.windowTitle(), QString::fromUtf8(c.title));
    const int names[] = {text::kSignalsPageName, text::kSignalsPageName + 1,
                         text::kSignalsPageName + 2, text::kSignalsPageName + 3,
                         text::kMeasurePageName};
    ASSERT_EQ(bench.Pages().count(), 5);
    for (int page = 0; page < 5; ++page) {
      EXPECT_EQ(bench.Pages().tabText(page), LoadResString(names[page], c.language));
    }
  }
}

TEST_F(WorkbenchTest, EveryControlIsNamedWithoutItsMnemonicInEachLanguage) {
  // Chinese writes a mnemonic after its word, "开始(&S)": a screen reader is to say "开始".
  static const QRegularExpression leftOver(QStringLiteral("&|\\([A-Za-z]\\)|[:\\x{FF1A}]$"));
  for (const int language : {1033, 2052, 1028}) {
    SCOPED_TRACE(language);
    WorkbenchServices services{sound, devices, clocks, dialogs};
    services.language = language;
    Workbench bench(services);
    int named = 0;
    for (const QWidget* control : bench.findChildren<QWidget*>()) {
      const QString name = control->accessibleName();
      if (name.isEmpty()) continue;
      ++named;
      EXPECT_FALSE(leftOver.match(name).hasMatch())
          << control->metaObject()->className() << ": " << name.toStdString();
    }
    EXPECT_GT(named, 20);
  }
}

}  // namespace
}  // namespace brumvale::testing
