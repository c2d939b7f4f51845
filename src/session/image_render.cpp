#include "session/image_render.h"

#include <memory>
#include <utility>

#include <QMetaObject>

namespace brumvale {
namespace {

// A context destroyed before its loop came to it takes the queued call with it.
void Hand(QObject* context, const ImageRender::Done& done,
          std::shared_ptr<ImageRender::Rendered> rendered) {
  QMetaObject::invokeMethod(
      context, [done, rendered] { done(std::move(*rendered)); }, Qt::QueuedConnection);
}

}  // namespace

ImageRender::~ImageRender() {
  for (Worker& worker : workers_) {
    const std::lock_guard lock(worker.growing->mutex);
    worker.growing->stop = true;
    if (worker.growing->image) worker.growing->image->Stop();
  }
  for (Worker& worker : workers_) worker.thread.join();
}

ImageRender::Worker& ImageRender::NewWorker() {
  // Those that have answered end at once.
  std::erase_if(workers_, [](Worker& worker) {
    if (!worker.done->load()) return false;
    worker.thread.join();
    return true;
  });
  return workers_.emplace_back(
      Worker{{}, std::make_shared<std::atomic<bool>>(false), std::make_shared<Worker::Growing>()});
}

void ImageRender::Start(Make make, QObject* context, Done done) {
  Worker& worker = NewWorker();
  worker.thread = std::thread(
      [make = std::move(make), context, done = std::move(done), finished = worker.done] {
        auto rendered = std::make_shared<Rendered>();
        try {
          rendered->image = make();
        } catch (...) {
          rendered->failure = std::current_exception();
        }
        Hand(context, done, std::move(rendered));
        finished->store(true);
      });
}

void ImageRender::StartGrowing(MakeGrowing make, std::size_t first, QObject* context, Done done) {
  Worker& worker = NewWorker();
  worker.thread = std::thread([make = std::move(make), first, context, done = std::move(done),
                               finished = worker.done, growing = worker.growing] {
    auto rendered = std::make_shared<Rendered>();
    try {
      const std::shared_ptr<ImageMaker> maker = make();
      const std::shared_ptr<GrowingImage> image = maker->Image();
      rendered->growing = image;
      {
        const std::lock_guard lock(growing->mutex);
        growing->image = image;
        if (growing->stop) image->Stop();
      }
      bool more = true;
      while (more && !image->Stopped()) {
        more = maker->MakeMore();
        if (rendered && (!more || image->Ready() >= first))
          Hand(context, done, std::move(rendered));
      }
    } catch (...) {
      // Made so far as it is, once handed: a player waits at its end.
      if (rendered) {
        rendered->growing.reset();
        rendered->failure = std::current_exception();
      }
    }
    if (rendered) Hand(context, done, std::move(rendered));
    finished->store(true);
  });
}

}  // namespace brumvale
