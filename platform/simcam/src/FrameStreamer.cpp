/*
 * Paces and renders a synthetic vortex sequence on a worker thread. The constructor builds the
 * generator once, start launches loop, and loop alternates between waiting for a due time and
 * rendering a frame for the callback. The mutex guards the stop flag, the rate and the thread
 * handle, and the condition variable cuts a wait short when either of the first two changes.
 * Rendering and the callback run with the mutex released.
 */
#include "simcam/FrameStreamer.h"

#include <algorithm>
#include <chrono>

#include "synthetic/LambOseenVortex.h"
#include "synthetic/ParticleImageGenerator.h"

namespace simcam {

namespace {

std::shared_ptr<const synthetic::ParticleImageGenerator> make_generator(const StreamSettings& s) {
  // A 640 x 480 frame gives a core radius of 80 pixels about (319.5, 239.5); the floor of 1 covers
  // frames under 6 pixels.
  double radius = std::min(s.width, s.height) / 6.0;
  auto flow = std::make_shared<synthetic::LambOseenVortex>(
      synthetic::Vec2{(s.width - 1) / 2.0, (s.height - 1) / 2.0}, std::max(radius, 1.0),
      s.peak_displacement);
  synthetic::ParticleParameters parameters;
  parameters.seed = s.seed;
  return std::make_shared<synthetic::ParticleImageGenerator>(flow, parameters, s.width, s.height);
}

}  // namespace

FrameStreamer::FrameStreamer(const StreamSettings& settings)
    : settings_(settings), generator_(make_generator(settings)), frame_rate_(settings.frame_rate) {}

FrameStreamer::~FrameStreamer() { stop(); }

void FrameStreamer::start(Callback callback) {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) {
    return;
  }
  // Left set by an earlier stop, this flag would end the new thread at once.
  stop_requested_ = false;
  thread_ = std::thread([this, cb = std::move(callback)]() mutable { loop(std::move(cb)); });
}

void FrameStreamer::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
    // Taking the handle out lets join run unlocked; loop needs the mutex to see the flag, so
    // joining under it would deadlock.
    thread = std::move(thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) {
    thread.join();
  }
}

bool FrameStreamer::running() const {
  std::lock_guard lock(mutex_);
  return thread_.joinable();
}

void FrameStreamer::set_frame_rate(double frames_per_second) {
  {
    std::lock_guard lock(mutex_);
    frame_rate_ = std::max(0.0, frames_per_second);
  }
  wake_.notify_all();
}

double FrameStreamer::frame_rate() const {
  std::lock_guard lock(mutex_);
  return frame_rate_;
}

std::vector<std::uint8_t> FrameStreamer::render(std::uint64_t index) const {
  return generator_->render(index);
}

void FrameStreamer::loop(Callback callback) {
  using clock = std::chrono::steady_clock;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(settings_.width) * settings_.height);
  auto due = clock::now();
  for (;;) {
    std::uint64_t index;
    {
      std::unique_lock lock(mutex_);
      // Wait for the next frame's time; a rate of 0 pauses the stream until it changes.
      for (;;) {
        if (stop_requested_) {
          return;
        }
        if (frame_rate_ > 0.0) {
          if (clock::now() >= due) {
            break;
          }
          wake_.wait_until(lock, due);
        } else {
          wake_.wait(lock);
          due = clock::now();
        }
      }
      index = next_index_++;
      auto period = std::chrono::duration_cast<clock::duration>(
          std::chrono::duration<double>(1.0 / frame_rate_));
      // Adding to the due time, not to now, keeps small delays from accumulating. At 20 frames per
      // second, a frame due at 100 ms but begun at 102 sets the next to 150; begun at 170, it sets
      // 170.
      due += period;
      auto now = clock::now();
      if (due < now) {
        due = now;  // fell behind: skip ahead rather than deliver a burst
      }
    }
    generator_->render(index, image.data(), settings_.width);
    callback(StreamedFrame{index, settings_.width, settings_.height, image.data()});
    streamed_.fetch_add(1);
  }
}

}  // namespace simcam
