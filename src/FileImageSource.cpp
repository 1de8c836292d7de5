#include "FileImageSource.h"

#include <FreeImage.h>
#include <cuda_runtime.h>

#include <algorithm>
#include <filesystem>
#include <queue>
#include <stdexcept>
#include <utility>

#include "CheckError.h"
#include "ImageKind.h"
#include "Resources.h"

namespace {

constexpr const char* damaged = "the file is damaged or incomplete";

// Why FreeImage gave no bitmap, in the user's words where the file says enough.
std::string unreadable_reason(const std::string& path, FREE_IMAGE_FORMAT format) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return "the file does not exist";
    if (std::filesystem::file_size(path, ec) == 0 && !ec)
        return "the file is empty";
    if (format == FIF_UNKNOWN)
        return "not a file in an image format this program reads";
    return damaged;
}

// Frames on the re-ordering heap, the smallest frame number on top.
struct LaterFrame {
    bool operator()(const std::shared_ptr<OpticalFlowImage>& a, const std::shared_ptr<OpticalFlowImage>& b) const {
        return a->frame_number > b->frame_number;
    }
};

}  // namespace

FileImageSource::FileImageSource(std::vector<std::string> files)
    : FileImageSource(std::move(files), std::thread::hardware_concurrency()) {}

FileImageSource::FileImageSource(std::vector<std::string> files, unsigned hardware_threads)
    : loader_count(std::max(1u, hardware_threads)), files(std::move(files)) {}

FileImageSource::~FileImageSource() {
    stop_on_destroy();
}

std::string FileImageSource::name() const {
    return "FileImageSource";
}

std::shared_ptr<CPUImageOwned> FileImageSource::load_image(const std::string& path) {
    return decode(path, true);
}

std::shared_ptr<CPUImageOwned> FileImageSource::load_frame(const std::string& path) {
    return decode(path, false);
}

std::shared_ptr<CPUImageOwned> FileImageSource::decode(const std::string& path, bool sixteen_bit) {
    init_freeimage();

    FreeImageBitmap bitmap;
    FREE_IMAGE_FORMAT fif = FIF_UNKNOWN;
    try {
        fif = FreeImage_GetFileType(path.c_str(), 0);
        bitmap.reset(FreeImage_Load(fif, path.c_str(), 0));
    } catch (const std::invalid_argument& error) {
        // FreeImage's own report (missing, truncated or corrupt file) does not always name
        // the file.
        std::string reason = unreadable_reason(path, fif);
        if (reason == damaged) {
            reason += std::string(" (") + error.what() + ")";
        }
        throw std::invalid_argument("failed to load image \"" + path + "\": " + reason);
    }
    if (!bitmap) {
        throw std::invalid_argument("failed to load image \"" + path + "\": " + unreadable_reason(path, fif));
    }
    // Colour, palette and wider samples would otherwise be read as meaningless grey values.
    if (!is_grey8(bitmap.get()) && !(sixteen_bit && is_grey16(bitmap.get()))) {
        throw std::invalid_argument("\"" + path + "\" is " + image_kind_name(bitmap.get(), path) + "; only " +
                                    (sixteen_bit ? "8- and 16-bit" : "8-bit") + " grey images are supported");
    }
    // FreeImage keeps rows from the bottom up; frames carry the top row first.
    FreeImage_FlipVertical(bitmap.get());
    const unsigned bits_per_pixel = FreeImage_GetBPP(bitmap.get());

    ImageFormat format(FreeImage_GetWidth(bitmap.get()), FreeImage_GetHeight(bitmap.get()),
                       bits_per_pixel == 8 ? PixelFormat::U8 : PixelFormat::U16);
    // Ordinary host memory; the name is the one the checked copy's expression text carries.
    auto pinned = std::make_shared<MallocImageOwned>(format);
    const BYTE* bits = FreeImage_GetBits(bitmap.get());
    size_t src_pitch = FreeImage_GetPitch(bitmap.get());
    CHECK_CUDA(cudaMemcpy2D(pinned->data, format.pitch, bits, src_pitch, format.width_bytes(), format.height, cudaMemcpyHostToHost));
    return pinned;
}

std::string FileImageSource::input_error() const {
    std::lock_guard lock(input_error_mutex);
    return input_error_text;
}

std::optional<std::pair<uint32_t, uint32_t>> FileImageSource::read_image_size(const std::string& path) {
    try {
        init_freeimage();
        const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
        if (format == FIF_UNKNOWN) {
            return std::nullopt;
        }
        const int flags = FreeImage_FIFSupportsNoPixels(format) ? FIF_LOAD_NOPIXELS : 0;
        FreeImageBitmap bitmap(FreeImage_Load(format, path.c_str(), flags));
        if (!bitmap) {
            return std::nullopt;
        }
        return std::make_pair(FreeImage_GetWidth(bitmap.get()), FreeImage_GetHeight(bitmap.get()));
    } catch (const std::invalid_argument&) {
        return std::nullopt;  // FreeImage's report of a damaged file; decoding reports it
    }
}

std::shared_ptr<CPUImageOwned> FileImageSource::load_checked(const std::string& path) {
    if (image_check) {
        if (const auto size = read_image_size(path)) {
            if (std::string problem = image_check(path, ImageFormat(size->first, size->second, PixelFormat::U8));
                !problem.empty()) {
                throw std::invalid_argument(problem);
            }
        }
    }
    std::shared_ptr<CPUImageOwned> image = image_loader(path);
    if (image_check) {
        if (std::string problem = image_check(path, image->format); !problem.empty()) {
            throw std::invalid_argument(problem);
        }
    }
    return image;
}

void FileImageSource::run() {
    {
        std::lock_guard lock(input_error_mutex);
        input_error_text.clear();
    }
    try {
        if (preload) {
            run_preload();
        } else {
            run_loaders();
        }
    } catch (const std::exception& error) {
        // A file that cannot be played ends the run after the frames before it; the creator
        // reports it (a bad file in a folder is the user's to fix, not a fault of the program).
        std::lock_guard lock(input_error_mutex);
        input_error_text = error.what();
    }
    mark_finished();
}

void FileImageSource::run_preload() {
    std::vector<std::shared_ptr<CPUImageOwned>> images;
    images.reserve(files.size());
    std::exception_ptr error;
    for (const std::string& file : files) {
        try {
            images.push_back(load_checked(file));
        } catch (...) {
            error = std::current_exception();
            break;
        }
    }
    // The files before a failing one are played once, then the run ends with its error.
    if (!images.empty()) {
        play_preloaded(images, error == nullptr);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void FileImageSource::play_preloaded(const std::vector<std::shared_ptr<CPUImageOwned>>& images, bool may_loop) {
    for (uint64_t i = 0; running.load(); ++i) {
        monitor.start();
        auto frame = std::make_shared<OpticalFlowImage>();
        // Kept below the list's length by the modulo below; taken modulo again in case a
        // run in loader mode left it beyond.
        uint64_t index = next_index.load() % images.size();
        frame->frame_number = i;
        frame->file_index = index;
        frame->host_image = images[index];
        monitor.stop(frame->host_image->format.pixel_count());
        send(std::move(frame));
        next_index = (index + 1) % images.size();
        if (((!loop || !may_loop) && next_index.load() == 0) || (count != 0 && count == i + 1)) {
            break;
        }
    }
}

void FileImageSource::run_loaders() {
    uint64_t expected = next_index.load();
    {
        std::lock_guard lock(loaded_mutex);
        loaded_frames.clear();
        window_start = expected;
        abandoned = false;
        failed_frame = UINT64_MAX;
        failure = nullptr;
    }

    std::vector<std::thread> loaders;
    uint64_t live = 0;
    std::exception_ptr error;
    try {
        loaders.reserve(loader_count);
        for (uint64_t i = 0; i < loader_count; ++i) {
            loaders.emplace_back(&FileImageSource::loader_body, this);
            ++live;
        }
        reorder(expected, live);
    } catch (...) {
        // Never leave with loader threads running (their destructors would terminate).
        error = std::current_exception();
        abandon_loaders(live);
    }
    for (std::thread& loader : loaders) {
        loader.join();
    }

    if (!error) {
        std::lock_guard lock(loaded_mutex);
        error = failure;
    }
    if (error) {
        // The frames before the failed one have been sent; the rest are dropped.
        std::rethrow_exception(error);
    }
    if (count != 0 && next_index.load() >= count) {
        next_index = 0;
    }
}

void FileImageSource::loader_body() {
    while (running.load()) {
        uint64_t n = next_index.fetch_add(1);
        if ((count != 0 && n >= count) || (!loop && n >= files.size()) || files.empty()) {
            break;
        }
        if (!wait_for_window(n)) {
            break;
        }
        try {
            auto frame = std::make_shared<OpticalFlowImage>();
            frame->frame_number = n;
            frame->file_index = n % files.size();
            // Decoded outside any lock, so the loaders decode in parallel.
            frame->host_image = load_checked(files[frame->file_index]);
            hand_over(std::move(frame));
        } catch (...) {
            record_failure(n, std::current_exception());
            break;
        }
    }
    // Leaving can unblock loaders waiting for the window to move (see wait_for_window). A
    // stop clears `running` without the lock, so a waiter may have found it set and not be
    // asleep yet: taking the lock first makes the wake-up reach it.
    { std::lock_guard lock(loaded_mutex); }
    window_moved.notify_all();
    hand_over(nullptr);
}

bool FileImageSource::wait_for_window(uint64_t n) {
    std::unique_lock lock(loaded_mutex);
    // The loader of the next frame to send never waits here (n == window_start), so the
    // window always moves on. A stop, an abandoned run or an earlier failure lets every
    // waiter leave; each leaving loader wakes the others, so a stop reaches them all.
    window_moved.wait(lock, [&] {
        return !running.load() || abandoned || n > failed_frame || n < window_start + window();
    });
    return running.load() && !abandoned && n < failed_frame;
}

void FileImageSource::hand_over(std::shared_ptr<OpticalFlowImage> frame) {
    {
        std::unique_lock lock(loaded_mutex);
        loaded_not_full.wait(lock, [&] { return loaded_frames.size() < loader_count; });
        loaded_frames.push_back(std::move(frame));
    }
    loaded_not_empty.notify_one();
}

void FileImageSource::record_failure(uint64_t frame_number, std::exception_ptr error) {
    {
        std::lock_guard lock(loaded_mutex);
        // Frames leave in order, so the error due first is that of the smallest number.
        if (frame_number < failed_frame) {
            failed_frame = frame_number;
            failure = std::move(error);
        }
    }
    window_moved.notify_all();
}

void FileImageSource::reorder(uint64_t& expected, uint64_t& live) {
    std::priority_queue<std::shared_ptr<OpticalFlowImage>, std::vector<std::shared_ptr<OpticalFlowImage>>, LaterFrame>
        waiting;
    while (live > 0) {
        std::shared_ptr<OpticalFlowImage> frame = take_loaded();
        if (!frame) {
            --live;
        } else if (frame->frame_number != expected) {
            waiting.push(std::move(frame));
        } else {
            send_next(std::move(frame), expected);
            while (!waiting.empty() && waiting.top()->frame_number == expected) {
                std::shared_ptr<OpticalFlowImage> next_frame = waiting.top();
                waiting.pop();
                send_next(std::move(next_frame), expected);
            }
        }
    }
    // Frames still waiting here (only after a stop or a failure) are dropped.
}

std::shared_ptr<OpticalFlowImage> FileImageSource::take_loaded() {
    std::shared_ptr<OpticalFlowImage> frame;
    {
        std::unique_lock lock(loaded_mutex);
        loaded_not_empty.wait(lock, [&] { return !loaded_frames.empty(); });
        frame = std::move(loaded_frames.front());
        loaded_frames.pop_front();
    }
    loaded_not_full.notify_one();
    return frame;
}

void FileImageSource::send_next(std::shared_ptr<OpticalFlowImage> frame, uint64_t& expected) {
    // Once stopped, send may drop a frame for want of room downstream; sending none after
    // that keeps what left the source a gap-free run of frame numbers.
    if (running.load()) {
        monitor.record_sample(frame->host_image->format.pixel_count(), 0.0);
        send(std::move(frame));
    }
    {
        std::lock_guard lock(loaded_mutex);
        window_start = ++expected;
    }
    window_moved.notify_all();
}

void FileImageSource::abandon_loaders(uint64_t& live) {
    {
        std::lock_guard lock(loaded_mutex);
        abandoned = true;
    }
    window_moved.notify_all();
    while (live > 0) {
        if (!take_loaded()) {
            --live;
        }
    }
}
