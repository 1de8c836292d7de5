#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "simcam/StreamSettings.h"

namespace synthetic {
class ParticleImageGenerator;
}

namespace simcam {

// One rendered image handed to the stream's consumer; valid only during the callback.
struct StreamedFrame {
  std::uint64_t index = 0;  // position in the camera's sequence, counting every rendered frame
  unsigned width = 0;
  unsigned height = 0;
  const std::uint8_t* data = nullptr;  // width * height bytes, rows packed
};

// Renders a particle-image sequence on its own thread and hands each frame to a callback at
// the set frame rate, the way a free-running camera delivers. When rendering and the consumer
// together take longer than a frame period, the stream falls behind schedule and skips ahead
// instead of bursting.
class FrameStreamer {
 public:
  using Callback = std::function<void(const StreamedFrame&)>;

  explicit FrameStreamer(const StreamSettings& settings);
  ~FrameStreamer();

  FrameStreamer(const FrameStreamer&) = delete;
  FrameStreamer& operator=(const FrameStreamer&) = delete;

  // Starts the stream thread; a stream already running is left as it is.
  void start(Callback callback);
  // Stops and joins the stream thread. Must not be called from inside the callback.
  void stop();
  bool running() const;

  void set_frame_rate(double frames_per_second);
  double frame_rate() const;
  unsigned width() const { return settings_.width; }
  unsigned height() const { return settings_.height; }

  // Frames rendered and handed to the callback since construction.
  std::uint64_t frames_streamed() const { return streamed_.load(); }

  // Frame `index` of this camera's sequence, as the stream renders it.
  std::vector<std::uint8_t> render(std::uint64_t index) const;

 private:
  void loop(Callback callback);

  StreamSettings settings_;
  std::shared_ptr<const synthetic::ParticleImageGenerator> generator_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_requested_ = false;
  double frame_rate_;
  std::thread thread_;
  std::uint64_t next_index_ = 0;
  std::atomic<std::uint64_t> streamed_{0};
};

}  // namespace simcam
