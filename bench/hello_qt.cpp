// The start-up floor: the least a Qt Widgets program does to show a window.
//
// With --tick it is also the floor of a clock: the label shows one of two 13 × 23 pictures and
// changes to the other twice a second, as the seven-segment clock's separators do.
#include <cstring>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("Hello"));
  QTimer tick;
  if (argc > 1 && std::strcmp(argv[1], "--tick") == 0) {
    // Made only here, so that the start-up floor does no more than before.
    QPixmap lit(13, 23);
    QPixmap unlit(13, 23);
    lit.fill(Qt::red);
    unlit.fill(Qt::black);
    label.setPixmap(lit);
    QObject::connect(&tick, &QTimer::timeout, &label, [&label, lit, unlit] {
      label.setPixmap(label.pixmap().cacheKey() == lit.cacheKey() ? unlit : lit);
    });
    tick.start(500);
  }
  label.show();
  return QApplication::exec();
}
