#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <array>
#include <map>

#include "platform/app_identity.h"
#include "platform/resources.h"
#include "platform/string_table.h"

namespace brumvale {
namespace {

constexpr std::array kLanguages{kLangTraditionalChinese, kLangEnglish, kLangSimplifiedChinese};

TEST(StringTable, EveryIdFrom101To139ExistsInEveryLanguage) {
  for (int language : kLanguages) {
    for (int id = 101; id <= 139; ++id) {
      EXPECT_FALSE(LoadResString(id, language).isEmpty()) << "id " << id << " language " << language;
    }
    EXPECT_TRUE(LoadResString(100, language).isEmpty());
    EXPECT_TRUE(LoadResString(140, language).isEmpty());
  }
}

struct TextCase {
  int id;
  const char* english;
  const char* simplified;
  const char* traditional;
};

TEST(StringTable, ShortTextsAreExactInAllThreeLanguages) {
  const TextCase cases[] = {
      {101, "subject=Brumvale User Feed-back&body=I want to say something about Brumvale:",
       "subject=Brumvale用户反馈&body=我要反馈关于Brumvale的信息：",
       "subject=Brumvale用戶反饋&body=我要反饋關于Brumvale的信息："},
      {103, "Input the burn-in time (minutes):", "请输入煲箱时间(分钟):", "請輸入煲箱時間(分鍾):"},
      {105, "Invalid setting!", "无效设置！", "無效設置！"},
      {108, "Timer(Pick an action)", "定时器(请选择到时的动作)", "定時器(請選擇到時的動作)"},
      {114, "Your PC will shutdown in", "您的计算机将在", "您的計算機將在"},
      {115, "seconds.", "秒后自动关闭", "秒後自動關閉"},
      {129, "Shdn.", "关机", "關機"},
      {136, "Start", "开始", "開始"},
      {139, "About", "版权声明", "版權聲明"},
      {202, "A burn-in signal is playing", "正在播放煲箱信号", "正在播放煲箱訊號"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(LoadResString(c.id, kLangEnglish), QString::fromUtf8(c.english)) << c.id;
    EXPECT_EQ(LoadResString(c.id, kLangSimplifiedChinese), QString::fromUtf8(c.simplified)) << c.id;
    EXPECT_EQ(LoadResString(c.id, kLangTraditionalChinese), QString::fromUtf8(c.traditional))
        << c.id;
  }
}

TEST(StringTable, LineBreakMarkersAppearIn109To113ExceptIn112) {
  for (int language : kLanguages) {
    for (int id = 101; id <= 139; ++id) {
      const bool expected = id >= 109 && id <= 113 && id != 112;
      EXPECT_EQ(LoadResString(id, language).contains(u"*R"), expected)
          << "id " << id << " language " << language;
    }
  }
}

TEST(StringTable, VersionMarkerAppearsOnlyIn113) {
  for (int language : kLanguages) {
    for (int id = 101; id <= 139; ++id) {
      EXPECT_EQ(LoadResString(id, language).contains(u"#.##"), id == 113)
          << "id " << id << " language " << language;
    }
  }
}

TEST(StringTable, ChineseHelpTextsOpenWithTheBannerOfTheirTab) {
  const QString bar(18, QChar(0xFF1D));
  const QString half(7, QChar(0xFF1D));
  for (int language : {kLangSimplifiedChinese, kLangTraditionalChinese}) {
    for (auto [text, title] : {std::pair{109, 137}, {111, 138}, {113, 139}}) {
      const QString tabTitle = LoadResString(title, language);
      ASSERT_EQ(tabTitle.size(), 4);
      const QString br = QStringLiteral("*R");
      const QString banner = bar + br + half + tabTitle + half + br + bar + br + br;
      const QString help = LoadResString(text, language);
      EXPECT_TRUE(help.startsWith(banner)) << text << " " << language;
      // The banner is followed by text, not by a third line break.
      EXPECT_FALSE(help.mid(banner.size()).startsWith(u"*R")) << text << " " << language;
    }
  }
}

// Our texts beyond the original program's 101 to 139 are written as Taiwan writes them; the
// original's own keep their wording, mainland words and all.
TEST(StringTable, TraditionalTextsOfOurOwnUseTaiwansWords) {
  const struct {
    const char* mainland;
    const char* taiwan;
  } words[] = {
      {"服務器", "伺服器"}, {"響應", "回應"},   {"設置", "設定"},     {"分鍾", "分鐘"},
      {"設備", "裝置"},     {"信號", "訊號"},   {"文件", "檔案"},     {"窗口", "視窗"},
      {"打開", "開啟"},     {"默認", "預設"},   {"程序", "程式"},     {"命令", "指令"},
      {"倒計時", "倒數"},   {"計算機", "電腦"}, {"數據", "資料"},     {"音頻", "音訊"},
      {"軟件", "軟體"},     {"硬件", "硬體"},   {"網絡", "網路"},     {"鏈接", "連結"},
      {"用戶", "使用者"},   {"信息", "訊息"},   {"屏幕", "螢幕"},     {"支持", "支援"},
      {"運行", "執行"},     {"保存", "儲存"},   {"加載", "載入"},     {"菜單", "選單"},
      {"鼠標", "滑鼠"},     {"質量", "品質"},   {"視頻", "視訊"},
  };
  int ours = 0;
  for (int id = 140; id < 1000; ++id) {
    const QString text = LoadResString(id, kLangTraditionalChinese);
    if (text.isEmpty()) continue;
    ++ours;
    for (const auto& word : words) {
      EXPECT_FALSE(text.contains(QString::fromUtf8(word.mainland)))
          << id << ": " << word.mainland << " where Taiwan writes " << word.taiwan << " in "
          << text.toStdString();
    }
    // A terminal is 終端機 there.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("終端(?!機)"))))
        << id << ": " << text.toStdString();
  }
  EXPECT_GT(ours, 40);
}

TEST(StringTable, EnglishHelpTextsOpenWithHeadingAndEmptyLine) {
  EXPECT_TRUE(LoadResString(109, kLangEnglish).startsWith(u"Some Knowledge about Burn-in*R*R"));
  EXPECT_TRUE(LoadResString(111, kLangEnglish).startsWith(u"Usage*R*R"));
  // The About tab: heading, empty line, then the program's name and version.
  const QString about = LoadResString(113, kLangEnglish);
  const qsizetype heading = about.indexOf(u"*R*R");
  ASSERT_GT(heading, 0);
  EXPECT_FALSE(about.left(heading).contains(u"*R"));
  EXPECT_TRUE(about.mid(heading + 4).startsWith(u"Brumvale v#.##*R"));
  // A paragraph break inside the second part of the tips.
  EXPECT_TRUE(LoadResString(110, kLangEnglish).contains(u"*R*R"));
}

TEST(StringTable, AboutTextShowsTheProgramsAddresses) {
  for (int language : kLanguages) {
    const QStringList lines = LoadResString(113, language).split(QStringLiteral("*R"));
    EXPECT_TRUE(lines.filter(QString::fromLatin1(kHomePageUrl)).size() == 1) << language;
    EXPECT_TRUE(lines.filter(QString::fromLatin1(kFeedbackAddress)).size() == 1) << language;
  }
}

TEST(StringTableLanguage, FollowsTheFirstLanguageTheTableHas) {
  const struct {
    const char* name;
    QStringList uiLanguages;
    int expected;
  } cases[] = {
      {"Taiwan", {"zh-TW", "zh-Hant-TW"}, kLangTraditionalChinese},
      {"Hong Kong", {"zh-HK", "zh-Hant-HK"}, kLangTraditionalChinese},
      {"Macau", {"zh-MO", "zh-Hant-MO"}, kLangTraditionalChinese},
      {"Traditional script only", {"zh-Hant"}, kLangTraditionalChinese},
      {"glibc spelling of Taiwan", {"zh_TW.UTF-8"}, kLangTraditionalChinese},
      {"lower-case region", {"zh-tw"}, kLangTraditionalChinese},
      {"China", {"zh-CN", "zh-Hans-CN", "zh"}, kLangSimplifiedChinese},
      {"Singapore", {"zh-SG", "zh-Hans-SG"}, kLangSimplifiedChinese},
      {"plain Chinese", {"zh"}, kLangSimplifiedChinese},
      {"Simplified script in Hong Kong", {"zh-Hans-HK"}, kLangSimplifiedChinese},
      {"United States", {"en-US", "en-Latn-US", "en"}, kLangEnglish},
      {"British English", {"en-GB"}, kLangEnglish},
      {"German", {"de-DE", "de-Latn-DE", "de"}, kLangEnglish},
      {"French", {"fr", "fr-Latn-FR", "fr-FR"}, kLangEnglish},
      {"C locale", {"C"}, kLangEnglish},
      {"nothing at all", {}, kLangEnglish},
      {"German, then Taiwan", {"de", "de-DE", "zh-TW", "zh-Hant-TW"}, kLangTraditionalChinese},
      {"English before Chinese", {"en-US", "zh-CN"}, kLangEnglish},
      {"Taiwan before China", {"zh-TW", "zh-CN"}, kLangTraditionalChinese},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringTableLanguage(c.uiLanguages), c.expected) << c.name;
  }
}

TEST(ParseStringTable, ReadsOneTextPerLineAndSkipsWhatIsNoText) {
  const struct {
    const char* name;
    QByteArray content;
    std::map<int, QString> expected;
  } cases[] = {
      {"lines ending in LF, CRLF or nothing", "101\tone\n102\ttwo\r\n103\tthree",
       {{101, "one"}, {102, "two"}, {103, "three"}}},
      {"comments and empty lines", "# 101\tnot a text\n\n\r\n101\tone\n", {{101, "one"}}},
      {"a line without a tab or with nothing before it", "101 one\n\t102\ttwo\n103\n", {}},
      {"an id that is no number", "x101\tone\n10 1\ttwo\n\u0661\tthree\n", {}},
      {"tabs after the first belong to the text", "101\ta\tb\t\n", {{101, "a\tb\t"}}},
      {"an empty text", "101\t\n", {{101, ""}}},
      {"the later of two lines with one id", "101\tfirst\n101\tsecond\n", {{101, "second"}}},
      {"only the carriage return of CRLF is taken off", "101\tone\r\r\n", {{101, "one\r"}}},
      {"bytes that are no UTF-8 read as replacement characters", "101\ta\xff" "b\n",
       {{101, QString::fromUtf8("a\uFFFDb")}}},
  };
  for (const auto& c : cases) {
    const QHash<int, QString> table = ParseStringTable(c.content);
    const std::map<int, QString> read(table.keyValueBegin(), table.keyValueEnd());
    EXPECT_EQ(read, c.expected) << c.name;
  }
}

// Starts a fresh program under the given language variables and returns what it printed: the
// chosen language, then the texts of ids 136 and 108.
QStringList ProbeUnder(const QStringList& variables) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& name : env.keys()) {
    if (name.startsWith(u"LC_") || name == u"LANG" || name == u"LANGUAGE") env.remove(name);
  }
  for (const QString& variable : variables) {
    env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
  }
  QProcess probe;
  probe.setProcessEnvironment(env);
  probe.start(QString::fromUtf8(STRING_PROBE), {"136", "108"});
  if (!probe.waitForFinished(30000)) return {};
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(u'\n');
}

TEST(LoadResString, FollowsTheLanguageOfTheEnvironment) {
  const QString english = "1033\nStart\nTimer(Pick an action)";
  const QString simplified = QString::fromUtf8("2052\n开始\n定时器(请选择到时的动作)");
  const QString traditional = QString::fromUtf8("1028\n開始\n定時器(請選擇到時的動作)");
  const struct {
    QStringList variables;
    QString expected;
  } cases[] = {
      {{"LANG=zh_TW.UTF-8"}, traditional},
      {{"LANG=zh_HK.UTF-8"}, traditional},
      {{"LANG=zh_MO.UTF-8"}, traditional},
      {{"LANGUAGE=zh_Hant"}, traditional},
      {{"LANG=zh_CN.UTF-8"}, simplified},
      {{"LANG=zh_SG.UTF-8"}, simplified},
      {{"LANG=en_US.UTF-8"}, english},
      {{"LANG=de_DE.UTF-8"}, english},
      {{"LANG=fr"}, english},
      {{"LANG=C"}, english},
      {{}, english},
      {{"LANG=en_US.UTF-8", "LC_ALL=zh_CN.UTF-8"}, simplified},
      {{"LANG=en_US.UTF-8", "LC_MESSAGES=zh_TW.UTF-8"}, traditional},
      {{"LANG=zh_TW.UTF-8", "LANGUAGE=en_US:zh_CN"}, english},
      {{"LANG=de_DE.UTF-8", "LANGUAGE=de:zh_CN"}, simplified},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProbeUnder(c.variables).join(u'\n'), c.expected) << c.variables.join(u' ').toStdString();
  }
}

}  // namespace
}  // namespace brumvale
