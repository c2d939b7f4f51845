// The help panel and the three links, driven by real clicks on the window. The desktop is a
// fake that records the addresses instead of opening a browser or a mail program; nothing plays,
// so the sound service and the mixer are fakes too.

#include <algorithm>
#include <memory>
#include <string>

#include <QPlainTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "fake_mixer.h"
#include "platform/app_identity.h"
#include "platform/resources.h"
#include "recording_sound.h"
#include "window/form1.h"

namespace brumvale {
namespace {

using testing::FakeDesktop;
using testing::FakeMixer;
using testing::RecordingSound;

// Sends press and release straight to the widget, at its centre, and the handlers have run by the
// time it returns. Since the event goes to the widget and not to a point on the screen, the tabs
// can be clicked while the closed panel lies outside the window.
void Click(QWidget& widget) { QTest::mouseClick(&widget, Qt::LeftButton); }

// The lines of stored text `id`, split at its line-break markers.
QStringList StoredLines(int id, int language) {
  // A text with n markers gives n + 1 entries. Two markers in a row leave an empty entry between
  // them, which stands for an empty line in the box.
  return LoadResString(id, language).split(QStringLiteral("*R"));
}

// Empty entries are kept, so a blank line counts in comparisons with StoredLines.
QStringList Lines(const QPlainTextEdit& text) { return text.toPlainText().split(u'\n'); }

// The three banner lines of a Chinese help text around the tab's four-character title.
QString Banner(const char* title) {
  // 7 + 4 + 7 = 18, so the title line has as many full-width characters as the bars above and
  // below it. Each of the three lines ends in a line break, and what is appended starts on a
  // fourth line.
  const QString bar(18, QChar(0xFF1D));
  const QString half(7, QChar(0xFF1D));
  return bar + u'\n' + half + QString::fromUtf8(title) + half + u'\n' + bar + u'\n';
}

// How many lines of the box line `line` of Text1 takes.
int BoxLines(QPlainTextEdit& text, int line) {
  // A plain text box lays its blocks out lazily. Without ensureBlockLayout, a block that has not
  // been painted yet could report no lines at all.
  auto* layout = qobject_cast<QPlainTextDocumentLayout*>(text.document()->documentLayout());
  // Each line break in the text starts a new block, so the block number is the line number counted
  // from 0. It must be below blockCount().
  const QTextBlock block = text.document()->findBlockByNumber(line);
  layout->ensureBlockLayout(block);
  return block.layout()->lineCount();
}

class HelpPanel : public ::testing::Test {
 protected:
  // Must run before a test touches `form`, which is null until then. A second call replaces the
  // window: the old one is destroyed before the new one runs Form_Load.
  void Load(int language) {
    form = std::make_unique<Form1>(sound, std::make_unique<FakeMixer>(), language, desktop);
    form->Form_Load();
  }

  // Opens the panel, as a user does before choosing a tab.
  void Open() {
    // The caption tells the state: ">" means closed. Checking it first keeps a second call from
    // closing the panel again.
    if (form->Command2.text() == QLatin1String(">")) Click(form->Command2);
  }

  RecordingSound sound;
  FakeDesktop desktop;
  // Declared after `sound` and `desktop`, which the window is given, so it is destroyed before
  // them.
  std::unique_ptr<Form1> form;
};

struct LanguageCase {
  const char* name;
  int language;
  // How the About tab begins, up to the paragraph after the version.
  QString aboutStart;
  // The feedback mail's fields.
  const char* subject;
  const char* body;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

// Adds the language parameter to the plain fixture, so TEST_F and TEST_P tests share Load and
// Open.
class HelpPanelInLanguage : public HelpPanel, public ::testing::WithParamInterface<LanguageCase> {
 protected:
  void SetUp() override {
    HelpPanel::SetUp();
    Load(GetParam().language);
  }
};

TEST_P(HelpPanelInLanguage, TabsShowTheStoredTextsWithTheMarkersReplaced) {
  const LanguageCase& c = GetParam();
  // Start-up fills tab 0 while the panel is still closed.
  ASSERT_EQ(form->Command2.text(), ">");
  EXPECT_TRUE(form->Option5[0].isChecked());
  // The one empty entry between the two texts stands for two line breaks in the box: the end of
  // the first text's last line, then a blank line.
  EXPECT_EQ(Lines(form->Text1), StoredLines(109, c.language) + QStringList{QString()} +
                                    StoredLines(110, c.language));

  Open();
  Click(form->Option5[1]);
  EXPECT_TRUE(form->Option5[1].isChecked());
  EXPECT_EQ(Lines(form->Text1), StoredLines(111, c.language) + QStringList{QString()} +
                                    StoredLines(112, c.language));
  // Text 112 has no marker and ends the tab exactly as stored.
  EXPECT_TRUE(form->Text1.toPlainText().endsWith(QStringLiteral("\n\n") + LoadResString(112, c.language)));

  Click(form->Option5[2]);
  EXPECT_TRUE(form->Option5[2].isChecked());
  const QString about = form->Text1.toPlainText();
  EXPECT_TRUE(about.startsWith(c.aboutStart)) << about.left(200).toStdString();
  // The version must make up a whole line, and just one; a mention inside a longer line does not
  // count.
  EXPECT_EQ(Lines(form->Text1).count(QStringLiteral("Brumvale v1.27")), 1);
  // A named copy, because replace() changes the string in place.
  QString stored = LoadResString(113, c.language);
  EXPECT_EQ(Lines(form->Text1),
            stored.replace(QStringLiteral("#.##"), QStringLiteral("1.27")).split(QStringLiteral("*R")));

  // Back to the first tab, to show that its text is written anew after others have replaced it.
  Click(form->Option5[0]);
  EXPECT_TRUE(form->Option5[0].isChecked());
  EXPECT_EQ(Lines(form->Text1), StoredLines(109, c.language) + QStringList{QString()} +
                                    StoredLines(110, c.language));
}

TEST_P(HelpPanelInLanguage, NoTabShowsAMarkerOrAStrayCarriageReturn) {
  for (int tab : {0, 1, 2}) {
    Click(form->Option5[tab]);
    const QString shown = form->Text1.toPlainText();
    // An empty box would pass all the checks below, so it is ruled out first.
    EXPECT_FALSE(shown.isEmpty()) << tab;
    EXPECT_FALSE(shown.contains(u"*R")) << tab;
    EXPECT_FALSE(shown.contains(u"#.##")) << tab;
    EXPECT_FALSE(shown.contains(u'\r')) << tab;
    EXPECT_FALSE(shown.contains(QChar::LineSeparator)) << tab;
    EXPECT_FALSE(shown.contains(QChar::ParagraphSeparator)) << tab;
  }
}

TEST_P(HelpPanelInLanguage, MailLinkCarriesSubjectAndBodyIntact) {
  const LanguageCase& c = GetParam();
  Click(form->Image4);
  ASSERT_EQ(desktop.opened.size(), 1u);

  // What the desktop's opener passes on to the mail program.
  const QByteArray sent = desktop.opened.front().toEncoded();
  EXPECT_TRUE(sent.startsWith("mailto:" + QByteArray(kFeedbackAddress) + "?subject="))
      << sent.data();
  EXPECT_TRUE(sent.contains("&body=")) << sent.data();
  for (char byte : sent) {
    // Holds whether char is signed or not: a byte of 0x80 or more is either negative and fails the
    // first test, or too large and fails the second. A bare space fails too.
    ASSERT_TRUE(byte > ' ' && byte < 0x7F) << "unencoded byte in " << sent.data();
  }

  // Strict mode rejects a malformed address where the default mode would try to repair it.
  const QUrl received = QUrl::fromEncoded(sent, QUrl::StrictMode);
  ASSERT_TRUE(received.isValid()) << received.errorString().toStdString();
  EXPECT_EQ(received.scheme(), "mailto");
  EXPECT_EQ(received.path(), kFeedbackAddress);
  const QUrlQuery fields(received);
  // An unescaped "&" inside the subject or body would show up here as an additional field.
  EXPECT_EQ(fields.queryItems().size(), 2);
  EXPECT_EQ(fields.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
            QString::fromUtf8(c.subject));
  EXPECT_EQ(fields.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
            QString::fromUtf8(c.body));
}

// Each Chinese start has an empty line after the banner: Banner ends with a line break and the
// literal appended to it begins with another. The lambda makes the case name the test's suffix, so
// names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Languages, HelpPanelInLanguage,
    ::testing::Values(
        LanguageCase{"English", kLangEnglish,
                     QStringLiteral("About Brumvale\n\nBrumvale v1.27\n"
                                    "Loudspeaker burn-in and audio test tool\n\n"),
                     "Brumvale User Feed-back", "I want to say something about Brumvale:"},
        LanguageCase{"SimplifiedChinese", kLangSimplifiedChinese,
                     Banner("版权声明") + QStringLiteral("\nBrumvale v1.27\n音箱煲箱及音频测试工具\n\n"),
                     "Brumvale用户反馈", "我要反馈关于Brumvale的信息："},
        LanguageCase{"TraditionalChinese", kLangTraditionalChinese,
                     Banner("版權聲明") + QStringLiteral("\nBrumvale v1.27\n喇叭煲箱與音訊測試工具\n\n"),
                     "Brumvale用戶反饋", "我要反饋關于Brumvale的信息："}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelpPanel, EnglishTipsShowTheParagraphBreakAsAnEmptyLine) {
  Load(kLangEnglish);
  const QString tips = form->Text1.toPlainText();
  // Literal wording, so that this check does not depend on StoredLines splitting the text as the
  // window does.
  EXPECT_TRUE(tips.startsWith(u"Some Knowledge about Burn-in\n\nThe term burn-in comes from"));
  EXPECT_TRUE(tips.contains(u"40 to 80 hours of burn-in.\n\nWarning: an improper burn-in"));
}

TEST_F(HelpPanel, ChineseBannersKeepToOneLineOfTheBoxEach) {
  for (int language : {kLangSimplifiedChinese, kLangTraditionalChinese}) {
    Load(language);
    Open();
    for (int tab : {0, 1, 2}) {
      Click(form->Option5[tab]);
      for (int line : {0, 1, 2}) {
        // A banner line too wide for the box would wrap and count 2.
        EXPECT_EQ(BoxLines(form->Text1, line), 1) << language << " tab " << tab << " line " << line;
      }
      // The box is narrower than the paragraphs: they wrap.
      int longest = 0;
      for (int line = 0; line < form->Text1.document()->blockCount(); ++line) {
        longest = std::max(longest, BoxLines(form->Text1, line));
      }
      // Shows that wrapping is on and that BoxLines can see it; otherwise the banner checks above
      // would pass at any width.
      EXPECT_GT(longest, 1) << language << " tab " << tab;
    }
  }
}

TEST_F(HelpPanel, EditsLastUntilTheNextTabIsChosen) {
  Load(kLangEnglish);
  Open();
  const QString tips = form->Text1.toPlainText();
  EXPECT_FALSE(form->Text1.isReadOnly());

  // The keys go in at the cursor, which stands at the start of a freshly filled box, so the notes
  // come before the tips.
  QTest::keyClicks(&form->Text1, "my notes ");
  EXPECT_EQ(form->Text1.toPlainText(), QStringLiteral("my notes ") + tips);
  Click(form->Option5[1]);
  EXPECT_TRUE(form->Text1.toPlainText().startsWith(u"Usage\n\n"));
  Click(form->Option5[0]);
  EXPECT_EQ(form->Text1.toPlainText(), tips);

  // Choosing the tab already chosen writes it afresh too.
  QTest::keyClicks(&form->Text1, "more ");
  // Makes sure the typing took effect, since the comparison after the click would otherwise prove
  // nothing.
  ASSERT_NE(form->Text1.toPlainText(), tips);
  Click(form->Option5[0]);
  EXPECT_EQ(form->Text1.toPlainText(), tips);
}

TEST_F(HelpPanel, ToggleShowsAndHidesThePanelAndKeepsItsText) {
  Load(kLangEnglish);
  // Not the start-up tab, so a toggle that refilled the box with the first tab's text would be
  // noticed.
  Click(form->Option5[2]);
  const QString about = form->Text1.toPlainText();
  const int left = form->geometry().left();
  const int height = form->height();
  ASSERT_GE(form->Frame5.geometry().left(), form->width());  // narrow: beyond the client area

  // Starts closed and toggles four times, so the window ends closed and at its narrow width.
  for (const char* caption : {"<", ">", "<", ">"}) {
    Click(form->Command2);
    EXPECT_EQ(form->Command2.text(), caption);
    if (form->Command2.text() == QLatin1String("<")) {
      // QRect::right() is the last column inside the rectangle, hence the - 1: in a window 687
      // wide the frame may reach column 686.
      EXPECT_LE(form->Frame5.geometry().right(), form->width() - 1);
    } else {
      EXPECT_GE(form->Frame5.geometry().left(), form->width());
    }
    // The window grows and shrinks at its right edge only.
    EXPECT_EQ(form->geometry().left(), left);
    EXPECT_EQ(form->height(), height);
    EXPECT_EQ(form->Text1.toPlainText(), about);
    EXPECT_TRUE(form->Option5[2].isChecked());
  }
  EXPECT_EQ(form->width(), 416);
}

TEST_F(HelpPanel, LinksHandTheirAddressesToTheDesktop) {
  Load(kLangEnglish);
  struct Row {
    const char* name;
    LinkPicture& link;
    QByteArray address;
    QByteArray tooltip;
    QSize picture;
  };
  // The addresses are the build's own (a packager may set them).
  const QByteArray mail = "mailto:" + QByteArray(kFeedbackAddress);
  // The mail link's tooltip is the bare address, while the click also passes on the encoded
  // subject and body.
  const Row rows[] = {
      {"Image1", form->Image1, kHomePageUrl, kHomePageUrl, {97, 25}},
      {"Image3", form->Image3, kProgramPageUrl, "访问程序页面查看是否有新版本", {78, 21}},
      {"Image4", form->Image4,
       mail + "?subject=Brumvale%20User%20Feed-back"
              "&body=I%20want%20to%20say%20something%20about%20Brumvale:",
       mail, {78, 20}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.link.pixmap().size(), row.picture);
    EXPECT_EQ(row.link.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(row.link.toolTip(), QString::fromUtf8(row.tooltip));

    desktop.opened.clear();
    Click(row.link);
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened.front().toEncoded(), row.address);

    // Neither another button nor a press that is released off the picture opens anything.
    desktop.opened.clear();
    QTest::mouseClick(&row.link, Qt::RightButton);
    QTest::mousePress(&row.link, Qt::LeftButton);
    // The release lands 5 pixels past the right edge: x = 102 for the 97-pixel picture.
    QTest::mouseRelease(&row.link, Qt::LeftButton, {}, QPoint(row.link.width() + 5, 2));
    EXPECT_TRUE(desktop.opened.empty());
  }
}

}  // namespace
}  // namespace brumvale
