#pragma once

#include <memory>
#include <vector>

#include <QPixmap>

class QLabel;
class QWidget;

namespace brumvale {

// A few small pictures kept on the X server, which the server copies into the window itself:
// the cheapest way on X11 to change a picture that changes twice a second all day. Through Qt a
// change paints the label into the window's backing store and sends the changed pixels; here it
// is one copy request per picture, no painting on our side. Qt still paints the labels whenever
// it paints for any other reason, from the picture each label holds, so the two always agree.
//
// Only where the copy shows exactly what Qt would paint: on X11, at a device pixel ratio of 1,
// in a window whose pixels the pictures' 32-bit form fills as they are. Elsewhere (Wayland, a
// scaled screen, an unusual visual) Put shows the pictures through Qt as usual.
class ServerPictures {
 public:
  // `pictures` are all the pictures Put will be given, told apart by their cache keys.
  explicit ServerPictures(std::vector<QPixmap> pictures);
  ~ServerPictures();
  ServerPictures(const ServerPictures&) = delete;
  ServerPictures& operator=(const ServerPictures&) = delete;

  // Starts a round of Put calls for the labels of `area`, which the server copies into only
  // while `area` is shown, enabled and on a window the X server shows; checked once a round.
  void Begin(QWidget& area);
  // Sets `picture` on `image`, a label within the area given to Begin. Where the server can
  // copy it: without a repaint by Qt, the server copying it to where the label paints it, and Qt
  // repainting the label from it if the window's backing store is ever shown again without
  // painting (an expose). Elsewhere Qt repaints the label as for any new picture.
  void Put(QLabel& image, const QPixmap& picture);
  // Sends the round's copies to the server.
  void Flush();

 private:
  struct State;
  std::unique_ptr<State> d_;
};

}  // namespace brumvale
