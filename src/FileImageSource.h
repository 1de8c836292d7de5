#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CPUImageOwned.h"
#include "ImageSource.h"
#include "OpticalFlowImage.h"

// Plays a list of image files as frames, strictly in list order. Either every file is
// decoded before the first frame (preload), or loader threads decode on demand and the
// source's thread puts their frames back into order. Optionally loops over the list and
// stops at a frame number (count). The end of the run is signalled through finished
// (wait_for_finish); no end marker goes downstream.
class FileImageSource : public ImageSource {
public:
    using ImageLoader = std::function<std::shared_ptr<CPUImageOwned>(const std::string& path)>;

    bool loop = false;     // after the last file, start again with the first
    bool preload = false;  // decode every file before the first frame
    uint64_t count = 0;    // upper bound on frame numbers; 0: none

    // Loader mode: the hand-over from the loaders to the source's thread; an empty
    // pointer is one loader's end marker. Holds at most loader_count entries.
    std::deque<std::shared_ptr<OpticalFlowImage>> loaded_frames;
    uint64_t loader_count;
    std::mutex loaded_mutex;
    std::condition_variable loaded_not_empty;
    std::condition_variable loaded_not_full;
    std::vector<std::string> files;
    // Loader mode: the next frame number to claim. Preload mode: the next file to send.
    std::atomic<uint64_t> next_index{0};

    // Decodes one file for the run; load_frame unless replaced before the run starts.
    ImageLoader image_loader = &FileImageSource::load_frame;
    // Checks every decoded image before it is sent: the reason the run cannot take it (for
    // example a size the engines refuse), empty when it can. Set before the run starts.
    std::function<std::string(const std::string& path, const ImageFormat& format)> image_check;

    // One loader per hardware thread.
    explicit FileImageSource(std::vector<std::string> files);
    // hardware_threads as the machine reports it; a report of 0 still gives one loader.
    FileImageSource(std::vector<std::string> files, unsigned hardware_threads);
    ~FileImageSource() override;

    void run() override;
    std::string name() const override;

    // Why the last run ended before its list did: the file that could not be played and the
    // reason, empty when the run was not cut short by a file. A failing file ends the run as
    // the end of the list would, after every frame before it; the error is set before the
    // run reports finished, so it can be read once wait_for_finish returns true.
    std::string input_error() const;

    // Decodes an 8- or 16-bit grey image into packed rows, top row first (U8 or U16).
    // Throws std::invalid_argument "failed to load image \"<path>\": <reason>" for a file
    // that cannot be decoded, or "\"<path>\" is <kind>; only 8- and 16-bit grey images are
    // supported" (kind in words: "an RGB image", "an 8-bit palette image", ...).
    static std::shared_ptr<CPUImageOwned> load_image(const std::string& path);
    // The same for the frames of a run, which the pre-processing engine takes in 8-bit grey
    // only: anything else is refused with "only 8-bit grey images are supported".
    static std::shared_ptr<CPUImageOwned> load_frame(const std::string& path);
    // Width and height from the file's header where its format allows (PNG, TIFF, BMP, JPEG,
    // ...), else from decoding it; nothing when the file cannot be read.
    static std::optional<std::pair<uint32_t, uint32_t>> read_image_size(const std::string& path);

private:
    // Loader mode: how far ahead of the next frame to send the loaders may decode, so the
    // frames waiting for a slow file stay bounded.
    uint64_t window() const { return 2 * loader_count; }

    static std::shared_ptr<CPUImageOwned> decode(const std::string& path, bool sixteen_bit);
    // image_loader, then image_check; a size the check refuses is refused from the file's
    // header, before the file is decoded (a huge image would take gigabytes).
    std::shared_ptr<CPUImageOwned> load_checked(const std::string& path);
    void run_preload();
    // Sends the decoded images as frames; may_loop false plays them once whatever loop says.
    void play_preloaded(const std::vector<std::shared_ptr<CPUImageOwned>>& images, bool may_loop);
    void run_loaders();
    void loader_body();
    // Waits until frame n may be decoded; false when the loader should leave instead.
    bool wait_for_window(uint64_t n);
    void hand_over(std::shared_ptr<OpticalFlowImage> frame);
    // The oldest entry of the hand-over queue, waiting while it is empty.
    std::shared_ptr<OpticalFlowImage> take_loaded();
    void record_failure(uint64_t frame_number, std::exception_ptr error);
    // Sends the frames from the hand-over queue in frame-number order until every loader
    // has left; live counts the loaders whose end marker is still to come.
    void reorder(uint64_t& expected, uint64_t& live);
    void send_next(std::shared_ptr<OpticalFlowImage> frame, uint64_t& expected);
    // Makes the remaining loaders leave and takes their end markers.
    void abandon_loaders(uint64_t& live);

    // Loader mode, guarded by loaded_mutex.
    std::condition_variable window_moved;  // the next frame to send changed, or loaders must leave
    uint64_t window_start = 0;             // the next frame number to send
    bool abandoned = false;                // the source's thread gave up: loaders leave
    uint64_t failed_frame = UINT64_MAX;    // the first frame whose decoding failed
    std::exception_ptr failure;            // its error

    mutable std::mutex input_error_mutex;
    std::string input_error_text;  // see input_error()
};
