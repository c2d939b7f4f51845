#include "session/image_render.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace brumvale {
namespace {

// Runs the event loop until `done` holds; the render hands its result through this loop.
template <typename Done>
void RunUntil(Done done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(1);
  loop.exec();
}

TEST(ImageRender, HandsTheImageOrTheFailureToTheThreadThatAskedWhileItsLoopRuns) {
  struct Case {
    const char* name;
    ImageRender::Make make;
    bool fails;
  };
  const Case cases[] = {
      {"an image",
       [] {
         return std::vector<std::uint8_t>{1, 2, 3};
       },
       false},
      {"a renderer that throws",
       []() -> std::vector<std::uint8_t> { throw std::invalid_argument("no such band"); }, true},
  };
  for (const Case& c : cases) {
    QObject context;
    ImageRender render;
    std::atomic<bool> released{false};
    std::optional<ImageRender::Rendered> got;
    QThread* deliveredOn = nullptr;
    // The render waits until the asking thread has gone on to its loop: it runs beside it.
    render.Start(
        [&] {
          while (!released) std::this_thread::yield();
          return c.make();
        },
        &context,
        [&](ImageRender::Rendered rendered) {
          deliveredOn = QThread::currentThread();
          got = std::move(rendered);
        });
    EXPECT_FALSE(got) << c.name;
    released = true;
    RunUntil([&] { return got.has_value(); });
    EXPECT_EQ(deliveredOn, QThread::currentThread()) << c.name;
    EXPECT_EQ(got->failure != nullptr, c.fails) << c.name;
    if (!c.fails) {
      EXPECT_EQ(got->image, (std::vector<std::uint8_t>{1, 2, 3})) << c.name;
    }
  }
}

TEST(ImageRender, GoingWaitsForItsRenderAndHandsItsImageToNobody) {
  bool delivered = false;
  std::atomic<bool> rendered{false};
  {
    QObject context;
    {
      ImageRender render;
      render.Start(
          [&] {
            rendered = true;
            return std::vector<std::uint8_t>(16);
          },
          &context, [&](ImageRender::Rendered) { delivered = true; });
    }
    // The render has ended; its call waits in the queue, and goes with the context.
    EXPECT_TRUE(rendered);
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
}

// Makes an image of `stretches` stretches of one byte each, the bytes counting 1, 2, 3 …; each
// stretch waits for `allowed` to reach it, and an endless maker has no end.
class CountingMaker final : public ImageMaker {
 public:
  CountingMaker(std::size_t stretches, const std::atomic<std::size_t>& allowed)
      : image_(std::make_shared<GrowingImage>(stretches)), allowed_(allowed) {}
  std::shared_ptr<GrowingImage> Image() const override { return image_; }
  bool MakeMore() override {
    while (allowed_.load() <= made_) {
      if (image_->Stopped()) return true;
      std::this_thread::yield();
    }
    image_->Data()[made_] = static_cast<std::uint8_t>(made_ + 1);
    image_->SetReady(++made_);
    return made_ < image_->Bytes().size();
  }

 private:
  std::shared_ptr<GrowingImage> image_;
  const std::atomic<std::size_t>& allowed_;
  std::size_t made_ = 0;
};

TEST(ImageRender, HandsAGrowingImageOnceItsFirstBytesAreMadeAndMakesTheRestAfter) {
  QObject context;
  ImageRender render;
  std::atomic<std::size_t> allowed{0};
  std::optional<ImageRender::Rendered> got;
  render.StartGrowing([&] { return std::make_unique<CountingMaker>(5, allowed); }, 2, &context,
                      [&](ImageRender::Rendered rendered) { got = std::move(rendered); });
  allowed = 1;
  // Not with one byte made: a second of the loop's start is what it waits for.
  QTimer::singleShot(50, [&] { allowed = 2; });
  RunUntil([&] { return got.has_value(); });
  ASSERT_TRUE(got->growing);
  EXPECT_FALSE(got->failure);
  EXPECT_EQ(got->growing->Ready(), 2u);
  // The rest is made after the image was handed over, and nothing more is handed.
  allowed = 5;
  RunUntil([&] { return got->growing->Complete(); });
  const std::span<const std::uint8_t> bytes = got->growing->Bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

TEST(ImageRender, GoingStopsAGrowingRenderThatWouldNeverEnd) {
  std::atomic<std::size_t> allowed{1};
  std::shared_ptr<const GrowingImage> image;
  {
    QObject context;
    ImageRender render;
    render.StartGrowing(
        [&] { return std::make_unique<CountingMaker>(1000, allowed); }, 1, &context,
        [&](ImageRender::Rendered rendered) { image = std::move(rendered.growing); });
    RunUntil([&] { return image != nullptr; });
  }
  // The maker waits for a byte it is never allowed; the destructor has stopped it there.
  EXPECT_EQ(image->Ready(), 1u);
  EXPECT_FALSE(image->Complete());
}

}  // namespace
}  // namespace brumvale
