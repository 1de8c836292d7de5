/*
 * Collects the frames that a camera source delivers, so that tests can look at them during or
 * after a run. The sink's run() pops frames and records them under a mutex; the accessors return
 * copies taken under the same mutex, and wait_for sleeps until enough have arrived. CameraRun
 * joins a source and such a sink in a pipeline, and run_briefly wraps a whole start, wait and
 * stop.
 */
#include "CollectingSink.h"

#include <thread>

#include "CaptureLog.h"

#include "PinnedImageOwned.h"

CollectingSink::CollectingSink(std::chrono::milliseconds delay) : delay(delay) {}

CollectingSink::~CollectingSink() {
    // Called here because the members that run() uses still exist at this point; they are gone
    // once the base destructor runs.
    stop_on_destroy();
}

void CollectingSink::run() {
    while (running.load()) {
        auto frame = pop();
        if (!frame) {
            break;
        }
        {
            std::lock_guard lock(mutex);
            const auto& image = frame->host_image;
            // A frame without a host image is still recorded, with a default format and pinned
            // false, as dynamic_cast of null gives null.
            frames.push_back({frame->frame_number, image ? image->format : ImageFormat(),
                              dynamic_cast<PinnedImageOwned*>(image.get()) != nullptr});
            if (first.empty() && image) {
                first.assign(image->data, image->data + image->format.total_size());
            }
        }
        arrived.notify_all();
        // The delay runs outside the lock, so a slow sink does not block the accessors.
        if (delay.count() > 0) {
            std::this_thread::sleep_for(delay);
        }
    }
}

std::string CollectingSink::name() const {
    return "CollectingSink";
}

std::vector<CollectingSink::Received> CollectingSink::received() {
    std::lock_guard lock(mutex);
    return frames;
}

std::vector<uint64_t> CollectingSink::frame_numbers() {
    std::lock_guard lock(mutex);
    std::vector<uint64_t> numbers;
    for (const auto& f : frames) {
        numbers.push_back(f.frame_number);
    }
    return numbers;
}

std::vector<uint8_t> CollectingSink::first_pixels() {
    std::lock_guard lock(mutex);
    return first;
}

bool CollectingSink::wait_for(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // The predicate covers frames that came before the call as well as spurious wake-ups.
    return arrived.wait_for(lock, limit, [&] { return frames.size() >= n; });
}

CameraRun::CameraRun(std::shared_ptr<ImageSource> source, std::chrono::milliseconds sink_delay)
    : source(source), sink(std::make_shared<CollectingSink>(sink_delay)) {
    pipeline.source = source;
    pipeline.sink = sink;
}

CameraRun::~CameraRun() {
    // Covers a test that leaves early without calling stop(); otherwise this is a second stop.
    pipeline.stop(false);
}

void CameraRun::start() {
    pipeline.run();
}

std::chrono::milliseconds CameraRun::stop() {
    auto begin = std::chrono::steady_clock::now();
    pipeline.stop(false);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
}

uint64_t count_gaps(const std::vector<uint64_t>& numbers) {
    uint64_t gaps = 0;
    for (size_t i = 1; i < numbers.size(); ++i) {
        if (numbers[i] <= numbers[i - 1]) {
            return UINT64_MAX;  // not rising: reported as an impossible gap count
        }
        // Numbers 3, 4, 7 add 0 and 2, giving 2.
        gaps += numbers[i] - numbers[i - 1] - 1;
    }
    return gaps;
}

BriefRun run_briefly(std::shared_ptr<ImageSource> source, std::chrono::milliseconds how_long) {
    CaptureLog log;
    CameraRun run(std::move(source));
    run.start();
    std::this_thread::sleep_for(how_long);
    run.stop();
    // The log is read after the stop, so messages from stopping are included.
    return {log.text(), run.sink->frame_numbers()};
}
