#pragma once

// A RIFF/WAVE image that is heard while it is still being made: its header and its length are
// there from the start, its bytes are written in order by one maker, and a player reads no
// further than Ready. A loop that takes minutes of memory (the tones at their longest dwell,
// 720 MB) then starts within the first milliseconds of its making instead of after all of it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace brumvale {

class GrowingImage {
 public:
  // `bytes` bytes, none of them ready; they are left unwritten, so that memory is touched only as
  // the maker gets to it.
  explicit GrowingImage(std::size_t bytes)
      : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(bytes)), size_(bytes) {}
  GrowingImage(const GrowingImage&) = delete;
  GrowingImage& operator=(const GrowingImage&) = delete;

  // The whole image, of which the first Ready() bytes may be read.
  std::span<const std::uint8_t> Bytes() const { return {bytes_.get(), size_}; }
  std::size_t Ready() const { return ready_.load(std::memory_order_acquire); }
  bool Complete() const { return Ready() == size_; }

  // The maker's: where it writes, and how far from the start it has written (never less than
  // before). What it wrote before a call is seen by whoever reads Ready after it.
  std::uint8_t* Data() { return bytes_.get(); }
  void SetReady(std::size_t bytes) { ready_.store(bytes, std::memory_order_release); }
  // Asks the maker to give up: the image stays as far as it has come.
  void Stop() { stopped_.store(true, std::memory_order_relaxed); }
  bool Stopped() const { return stopped_.load(std::memory_order_relaxed); }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
  std::atomic<std::size_t> ready_{0};
  std::atomic<bool> stopped_{false};
};

// Makes a GrowingImage a stretch at a time, on the thread that calls it.
class ImageMaker {
 public:
  virtual ~ImageMaker() = default;
  // The image, its header ready from the start.
  virtual std::shared_ptr<GrowingImage> Image() const = 0;
  // Makes the next stretch of the image and says whether any is left.
  virtual bool MakeMore() = 0;
};

}  // namespace brumvale
