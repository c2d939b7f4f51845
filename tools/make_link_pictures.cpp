// Draws the three link pictures below the main window's controls into a folder:
//   LINKHOME.png    97 x 25  the program's logo (a small loudspeaker cabinet) and its name
//   LINKUPDATE.png  78 x 21  an upward arrow and the underlined link text "检查更新"
//   LINKMAIL.png    78 x 20  an envelope and the underlined link text "作者信箱"
// The pictures have a transparent background, so they sit on whatever colour the window has.
// They depend on the fonts installed (a CJK font such as Noto Sans CJK SC), so run this on a
// machine that has them and commit the results. Usage: brumvale-make-link-pictures OUTDIR

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

const QColor kLinkBlue(0x1a, 0x4f, 0xb4);

QImage Blank(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QFont LinkFont(int pixelSize, bool bold) {
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// Writes `text` underlined, starting at x and vertically centred in the picture.
void DrawLinkText(QPainter& p, const QImage& image, int x, const QString& text) {
  const QFont font = LinkFont(13, false);
  const QFontMetrics metrics(font);
  p.setFont(font);
  p.setPen(kLinkBlue);
  const int baseline = (image.height() + metrics.ascent() - metrics.descent()) / 2;
  p.drawText(x, baseline, text);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.drawLine(x, baseline + 2, x + metrics.horizontalAdvance(text) - 1, baseline + 2);
  p.setRenderHint(QPainter::Antialiasing, true);
}

// The program's icon in miniature: a wooden cabinet with a tweeter and a woofer.
void DrawCabinet(QPainter& p, const QRectF& box) {
  QLinearGradient wood(box.topLeft(), box.bottomRight());
  wood.setColorAt(0, QColor(0xd0, 0x8a, 0x4c));
  wood.setColorAt(1, QColor(0x7a, 0x41, 0x19));
  p.setPen(QPen(QColor(0x4f, 0x2a, 0x10), 1));
  p.setBrush(wood);
  p.drawRoundedRect(box, 2.5, 2.5);
  const QRectF baffle = box.adjusted(2, 2, -2, -2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2a, 0x2d, 0x32));
  p.drawRoundedRect(baffle, 1.5, 1.5);
  const double cx = baffle.center().x();
  const double tweeterY = baffle.top() + baffle.height() * 0.25;
  const double wooferY = baffle.top() + baffle.height() * 0.68;
  const double wooferR = baffle.width() * 0.42;
  QRadialGradient dome(QPointF(cx - 0.7, tweeterY - 0.7), 2.8);
  dome.setColorAt(0, Qt::white);
  dome.setColorAt(1, QColor(0x6b, 0x73, 0x7b));
  p.setBrush(dome);
  p.drawEllipse(QPointF(cx, tweeterY), 2.2, 2.2);
  p.setBrush(QColor(0x9b, 0xa3, 0xab));
  p.drawEllipse(QPointF(cx, wooferY), wooferR, wooferR);
  p.setBrush(QColor(0x3a, 0x3e, 0x44));
  p.drawEllipse(QPointF(cx, wooferY), wooferR - 1.2, wooferR - 1.2);
  p.setBrush(QColor(0x8d, 0x94, 0x9c));
  p.drawEllipse(QPointF(cx, wooferY), 1.3, 1.3);
}

QImage HomePicture() {
  QImage image = Blank(97, 25);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  DrawCabinet(p, QRectF(2.5, 1.5, 16, 22));
  const QFont font = LinkFont(15, true);
  p.setFont(font);
  p.setPen(kLinkBlue);
  const QFontMetrics metrics(font);
  const int baseline = (image.height() + metrics.ascent() - metrics.descent()) / 2;
  p.drawText(22, baseline, QStringLiteral("Brumvale"));
  return image;
}

QImage UpdatePicture() {
  QImage image = Blank(78, 21);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // A green arrow pointing up: a triangular head on a short shaft.
  QPainterPath arrow;
  arrow.moveTo(8.5, 2.5);
  arrow.lineTo(15, 10);
  arrow.lineTo(11, 10);
  arrow.lineTo(11, 18.5);
  arrow.lineTo(6, 18.5);
  arrow.lineTo(6, 10);
  arrow.lineTo(2, 10);
  arrow.closeSubpath();
  QLinearGradient green(0, 2, 0, 19);
  green.setColorAt(0, QColor(0x5c, 0xc8, 0x4a));
  green.setColorAt(1, QColor(0x1f, 0x8a, 0x2a));
  p.setPen(QPen(QColor(0x15, 0x62, 0x1d), 1));
  p.setBrush(green);
  p.drawPath(arrow);
  DrawLinkText(p, image, 19, QStringLiteral(u"检查更新"));
  return image;
}

QImage MailPicture() {
  QImage image = Blank(78, 20);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // A closed envelope: a pale body, the flap's two edges meeting in the middle.
  const QRectF body(1.5, 4.5, 15, 11);
  p.setPen(QPen(QColor(0x8a, 0x6a, 0x2c), 1));
  p.setBrush(QColor(0xff, 0xf3, 0xc8));
  p.drawRect(body);
  QPainterPath flap;
  flap.moveTo(body.topLeft());
  flap.lineTo(body.center().x(), body.top() + 6.5);
  flap.lineTo(body.topRight());
  p.setBrush(Qt::NoBrush);
  p.drawPath(flap);
  DrawLinkText(p, image, 19, QStringLiteral(u"作者信箱"));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) return 1;
  const bool ok = HomePicture().save(dir.filePath(QStringLiteral("LINKHOME.png"))) &&
                  UpdatePicture().save(dir.filePath(QStringLiteral("LINKUPDATE.png"))) &&
                  MailPicture().save(dir.filePath(QStringLiteral("LINKMAIL.png")));
  return ok ? 0 : 1;
}
