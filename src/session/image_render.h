#pragma once

// A loop image rendered on a thread of its own, so that the thread that asked for it (a run's or
// a window's event loop) goes on reading stop signals, finding the server and drawing meanwhile.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QObject>

#include "engine/growing_image.h"

namespace brumvale {

class ImageRender {
 public:
  // The image, or why there is none: what the renderer threw. A growing render hands its image
  // in `growing`, the rest of it still being made.
  struct Rendered {
    std::vector<std::uint8_t> image;
    std::shared_ptr<const GrowingImage> growing;
    std::exception_ptr failure;
  };
  using Make = std::function<std::vector<std::uint8_t>()>;
  using MakeGrowing = std::function<std::shared_ptr<ImageMaker>()>;
  using Done = std::function<void(Rendered)>;

  ImageRender() = default;
  // Stops the growing renders, then waits for the renders still running: they may use what the
  // program tears down after them (FFTW's plans among them). Their results are dropped.
  ~ImageRender();
  ImageRender(const ImageRender&) = delete;
  ImageRender& operator=(const ImageRender&) = delete;

  // Runs `make` on a thread of its own and hands its result to `done` on the thread of
  // `context`, through that thread's event loop. `context` outlives the ImageRender; when it goes
  // before its loop ran the call, `done` is not called. Never waits for a render under way: one
  // started while others run runs beside them, and each answers when it is done.
  void Start(Make make, QObject* context, Done done);
  // The same for an image heard while it is made: `make`'s maker makes it on the thread of its
  // own, and `done` is handed the image once `first` bytes of it are made (or all, where it is
  // shorter). The image's maker stops when the image is asked to stop, and at the destructor.
  void StartGrowing(MakeGrowing make, std::size_t first, QObject* context, Done done);

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    // A growing render's image, once its maker has made it, which the destructor asks to stop.
    struct Growing {
      std::mutex mutex;
      std::shared_ptr<GrowingImage> image;
      bool stop = false;
    };
    std::shared_ptr<Growing> growing;
  };
  Worker& NewWorker();
  std::vector<Worker> workers_;
};

}  // namespace brumvale
