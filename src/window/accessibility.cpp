#include "window/accessibility.h"

#include <memory>

#include <QAccessibleWidget>

#include "window/link_picture.h"
#include "window/preview_picture.h"
#include "window/seven_segment_clock.h"

namespace brumvale {
namespace {

// A widget of a given role, named and described by the widget itself (QAccessibleWidget keeps
// its destructor for subclasses).
class AccessibleWidget : public QAccessibleWidget {
 public:
  using QAccessibleWidget::QAccessibleWidget;
};

// A link picture: pressed like a button, which is how screen readers open a link.
class AccessibleLink : public QAccessibleWidget {
 public:
  explicit AccessibleLink(LinkPicture* link) : QAccessibleWidget(link, QAccessible::Link) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.linked = true;
    return state;
  }

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& actionName) override {
    if (actionName == pressAction()) {
      static_cast<LinkPicture*>(widget())->Activate();
      return;
    }
    QAccessibleWidget::doAction(actionName);
  }
};

// Qt's cache of interfaces takes over the one returned, and deletes it with its widget.
QAccessibleInterface* Interface(const QString&, QObject* object) {
  // None of these widgets has a meta-object of its own, so the class name does not tell them
  // apart from a plain QWidget or QLabel; their C++ type does.
  if (auto* link = dynamic_cast<LinkPicture*>(object)) {
    return std::make_unique<AccessibleLink>(link).release();
  }
  QAccessible::Role role;
  if (dynamic_cast<SevenSegmentClock*>(object) != nullptr) {
    role = QAccessible::StaticText;
  } else if (dynamic_cast<PreviewPicture*>(object) != nullptr) {
    role = QAccessible::Graphic;
  } else if (dynamic_cast<AlertPanel*>(object) != nullptr) {
    role = QAccessible::AlertMessage;
  } else {
    return nullptr;
  }
  return std::make_unique<AccessibleWidget>(static_cast<QWidget*>(object), role).release();
}

}  // namespace

void InstallAccessibleFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(&Interface);
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace brumvale
