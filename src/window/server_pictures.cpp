#include "window/server_pictures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QRegion>
#include <QStyle>
#include <QSysInfo>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

namespace brumvale {

namespace {

// Where an expose shows the window's backing store without painting, the labels whose pictures
// went straight to the server are painted first, so that the backing store holds them too.
class ExposeWatcher : public QObject {
 public:
  std::vector<QPointer<QLabel>> labels;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose) {
      for (const QPointer<QLabel>& label : labels) {
        if (label) label->update();
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

// The X server's visual of `visualId` on the screen of `root`, if any.
const xcb_visualtype_t* FindVisual(const xcb_setup_t* setup, xcb_window_t root,
                                   std::uint8_t depth, xcb_visualid_t visualId) {
  for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
    if (screens.data->root != root) continue;
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
         xcb_depth_next(&depths)) {
      if (depths.data->depth != depth) continue;
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
           xcb_visualtype_next(&visuals)) {
        if (visuals.data->visual_id == visualId) return visuals.data;
      }
    }
  }
  return nullptr;
}

// Whether a pixel of `depth` in a window of `visual` is the 32-bit 0x??RRGGBB that QImage's
// RGB32 form holds, byte for byte.
bool TakesRgb32AsItIs(const xcb_setup_t* setup, std::uint8_t depth,
                      const xcb_visualtype_t& visual) {
  if (depth != 24 && depth != 32) return false;
  if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR) return false;
  if (visual.red_mask != 0xff0000 || visual.green_mask != 0xff00 || visual.blue_mask != 0xff) {
    return false;
  }
  const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
  if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian) return false;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
       xcb_format_next(&formats)) {
    if (formats.data->depth == depth) {
      return formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    }
  }
  return false;
}

}  // namespace

struct ServerPictures::State {
  std::vector<QPixmap> pictures;
  xcb_connection_t* connection = nullptr;

  // The window the server pictures were made for, and whether they could be.
  xcb_window_t window = XCB_NONE;
  bool usable = false;
  xcb_window_t root = XCB_NONE;
  std::uint8_t depth = 0;
  xcb_gcontext_t gc = XCB_NONE;
  std::vector<std::pair<qint64, xcb_pixmap_t>> serverPictures;  // by cache key

  QPointer<QWindow> watchedWindow;
  ExposeWatcher watcher;
  QWidget* top = nullptr;
  bool ready = false;  // for this round of Put calls
  bool copied = false;

  bool CanCopyInto(QWidget& area);

  void FreeServerPictures() {
    for (const auto& [key, pixmap] : serverPictures) xcb_free_pixmap(connection, pixmap);
    serverPictures.clear();
    if (gc != XCB_NONE) xcb_free_gc(connection, gc);
    gc = XCB_NONE;
    root = XCB_NONE;
    depth = 0;
  }

  // Makes the server pictures for `id` unless those already made fit it; false where they
  // cannot be made.
  bool SetUp(xcb_window_t id) {
    window = id;
    usable = false;
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, id);
    const xcb_get_window_attributes_cookie_t attributesCookie =
        xcb_get_window_attributes(connection, id);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, geometryCookie, nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, attributesCookie, nullptr);
    if (geometry == nullptr || attributes == nullptr) {
      std::free(geometry);
      std::free(attributes);
      return false;
    }
    const xcb_window_t windowRoot = geometry->root;
    const std::uint8_t windowDepth = geometry->depth;
    const xcb_visualid_t visualId = attributes->visual;
    std::free(geometry);
    std::free(attributes);

    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_visualtype_t* visual = FindVisual(setup, windowRoot, windowDepth, visualId);
    if (visual == nullptr || !TakesRgb32AsItIs(setup, windowDepth, *visual)) return false;
    if (gc != XCB_NONE && root == windowRoot && depth == windowDepth) {
      usable = true;
      return true;
    }

    FreeServerPictures();
    root = windowRoot;
    depth = windowDepth;
    // Made with checked requests, all answered in one round trip, once per window: a picture
    // the server could not make must not leave the clock copying from nothing.
    std::vector<xcb_void_cookie_t> cookies;
    for (const QPixmap& picture : pictures) {
      const QImage image = picture.toImage().convertToFormat(QImage::Format_RGB32);
      const auto width = static_cast<std::uint16_t>(image.width());
      const auto height = static_cast<std::uint16_t>(image.height());
      const xcb_pixmap_t pixmap = xcb_generate_id(connection);
      cookies.push_back(xcb_create_pixmap_checked(connection, depth, pixmap, root, width, height));
      serverPictures.emplace_back(picture.cacheKey(), pixmap);
      if (gc == XCB_NONE) {
        // No graphics exposures: a copy from a whole pixmap never leaves anything undrawn, and
        // each would otherwise bring a NoExpose event back, and with it a wake-up.
        gc = xcb_generate_id(connection);
        const std::uint32_t values[] = {0};
        cookies.push_back(
            xcb_create_gc_checked(connection, gc, pixmap, XCB_GC_GRAPHICS_EXPOSURES, values));
      }
      cookies.push_back(xcb_put_image_checked(
          connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, height, 0, 0, 0, depth,
          static_cast<std::uint32_t>(image.sizeInBytes()), image.constBits()));
    }
    bool made = true;
    for (const xcb_void_cookie_t cookie : cookies) {
      if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::free(error);
        made = false;
      }
    }
    if (!made) FreeServerPictures();
    usable = made;
    return usable;
  }

  xcb_pixmap_t ServerPicture(const QPixmap& picture) const {
    const qint64 key = picture.cacheKey();
    const auto found = std::find_if(serverPictures.begin(), serverPictures.end(),
                                    [key](const auto& entry) { return entry.first == key; });
    return found == serverPictures.end() ? XCB_NONE : found->second;
  }
};

ServerPictures::ServerPictures(std::vector<QPixmap> pictures) : d_(std::make_unique<State>()) {
  // Pictures with transparency are blended by Qt's painting, and scaled ones drawn at another
  // size; the server copies pixels as they are. Small ones only, each sent in one request.
  const bool plain = std::all_of(pictures.begin(), pictures.end(), [](const QPixmap& picture) {
    return !picture.isNull() && !picture.hasAlphaChannel() && picture.devicePixelRatio() == 1.0 &&
           picture.width() * picture.height() <= 64 * 64;
  });
  if (!plain) return;
  d_->pictures = std::move(pictures);
  if (auto* x11 = qGuiApp != nullptr
                      ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                      : nullptr) {
    d_->connection = x11->connection();
  }
}

ServerPictures::~ServerPictures() {
  if (d_->connection == nullptr) return;
  d_->FreeServerPictures();
  xcb_flush(d_->connection);
}

bool ServerPictures::State::CanCopyInto(QWidget& area) {
  if (connection == nullptr) return false;
  if (!area.isVisible() || !area.isEnabled() || !area.updatesEnabled()) return false;
  if (area.devicePixelRatioF() != 1.0) return false;
  QWidget* topLevel = area.window();
  QWindow* handle = topLevel->windowHandle();
  if (handle == nullptr || !handle->isExposed()) return false;

  const auto id = static_cast<xcb_window_t>(topLevel->internalWinId());
  if (id == XCB_NONE) return false;
  if (id != window && !SetUp(id)) return false;
  if (!usable) return false;
  if (watchedWindow != handle) {
    if (watchedWindow) watchedWindow->removeEventFilter(&watcher);
    handle->installEventFilter(&watcher);
    watchedWindow = handle;
  }
  top = topLevel;
  return true;
}

void ServerPictures::Begin(QWidget& area) { d_->ready = d_->CanCopyInto(area); }

void ServerPictures::Put(QLabel& image, const QPixmap& picture) {
  const xcb_pixmap_t source = d_->ready ? d_->ServerPicture(picture) : XCB_NONE;
  // Where a label paints itself: at the alignment's place in its contents, as QLabel does.
  const QRect place = QStyle::alignedRect(image.layoutDirection(), image.alignment(),
                                          picture.size(), image.contentsRect());
  if (source == XCB_NONE || !image.isEnabled() || !image.visibleRegion().contains(place)) {
    image.setPixmap(picture);
    return;
  }
  image.setAttribute(Qt::WA_UpdatesDisabled, true);
  image.setPixmap(picture);
  image.setAttribute(Qt::WA_UpdatesDisabled, false);

  auto& labels = d_->watcher.labels;
  if (std::find(labels.begin(), labels.end(), &image) == labels.end()) labels.emplace_back(&image);

  const QPoint at = image.mapTo(d_->top, place.topLeft());
  xcb_copy_area(d_->connection, source, d_->window, d_->gc, 0, 0, static_cast<std::int16_t>(at.x()),
                static_cast<std::int16_t>(at.y()), static_cast<std::uint16_t>(place.width()),
                static_cast<std::uint16_t>(place.height()));
  d_->copied = true;
}

void ServerPictures::Flush() {
  if (!d_->copied) return;
  xcb_flush(d_->connection);
  d_->copied = false;
}

}  // namespace brumvale
