// The folder-of-files source in a pipeline: frame numbering and file order in both modes,
// loop, count, second runs, loader threads and re-ordering, and failing files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FileImageSource.h"
#include "ImageFolder.h"
#include "ImageSink.h"
#include "Pipeline.h"
#include "Resources.h"
#include "TestImages.h"

namespace fs = std::filesystem;
using testing::ElementsAreArray;
using testing::StartsWith;

namespace {

using namespace std::chrono_literals;

// (frame_number, file_index)
using Frame = std::pair<uint64_t, uint64_t>;

// Keeps every frame it receives.
class CollectingSink : public ImageSink {
public:
    ~CollectingSink() override { stop_on_destroy(); }
    std::string name() const override { return "CollectingSink"; }
    void run() override {
        while (running.load()) {
            std::shared_ptr<OpticalFlowImage> frame = pop();
            if (!frame) {
                break;
            }
            std::lock_guard lock(mutex);
            received.push_back(std::move(frame));
            changed.notify_all();
        }
    }
    // Waits (at most a generous while, so a fault fails instead of hanging) for n frames.
    bool wait_for(size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return received.size() >= n; });
    }
    std::vector<std::shared_ptr<OpticalFlowImage>> frames() {
        std::lock_guard lock(mutex);
        return received;
    }
    std::vector<Frame> numbers() {
        std::vector<Frame> out;
        for (const auto& frame : frames()) {
            out.emplace_back(frame->frame_number, frame->file_index);
        }
        return out;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<OpticalFlowImage>> received;
};

// The source feeding a collecting sink, running from construction, stopped at the latest
// when the chain goes.
struct Chain {
    explicit Chain(std::shared_ptr<FileImageSource> source_) : source(std::move(source_)) {
        pipeline.source = source;
        pipeline.sink = sink;
        pipeline.run();
    }
    ~Chain() { pipeline.stop(false); }
    std::shared_ptr<FileImageSource> source;
    std::shared_ptr<CollectingSink> sink = std::make_shared<CollectingSink>();
    Pipeline pipeline;
};

// File names "f<index>"; the image decoded for one is a single 32-bit pixel holding its
// index.
std::vector<std::string> file_names(size_t n) {
    std::vector<std::string> files;
    for (size_t i = 0; i < n; ++i) {
        files.push_back("f" + std::to_string(i));
    }
    return files;
}

std::shared_ptr<CPUImageOwned> tiny_image(const std::string& path) {
    auto image = std::make_shared<MallocImageOwned>(ImageFormat(1, 1, PixelFormat::U32));
    uint32_t index = uint32_t(std::stoul(path.substr(1)));
    std::memcpy(image->data, &index, sizeof(index));
    return image;
}

uint32_t tiny_image_index(const CPUImageOwned& image) {
    uint32_t index;
    std::memcpy(&index, image.data, sizeof(index));
    return index;
}

std::vector<Frame> sequence(uint64_t n, uint64_t files, uint64_t first_index = 0) {
    std::vector<Frame> out;
    for (uint64_t i = 0; i < n; ++i) {
        out.emplace_back(i, (first_index + i) % files);
    }
    return out;
}

struct RunResult {
    std::vector<Frame> frames;
    uint64_t monitor_count = 0;
    bool finished = false;
};

// One run through a pipeline to a collecting sink, until the source has finished.
RunResult play(const std::shared_ptr<FileImageSource>& source) {
    Chain chain(source);
    RunResult run;
    run.finished = source->wait_for_finish(30.0);
    run.monitor_count = source->monitor.count();  // the stop resets it
    chain.pipeline.stop(run.finished);
    run.frames = chain.sink->numbers();
    for (const auto& frame : chain.sink->frames()) {
        // The frame carries the image of its own file.
        EXPECT_EQ(tiny_image_index(*frame->host_image), frame->file_index);
    }
    return run;
}

struct PlayCase {
    const char* name;
    size_t files;
    bool loop;
    uint64_t count;
    bool preload;
    unsigned hardware_threads;
    std::vector<Frame> first;   // (frame_number, file_index) of the first run
    uint64_t next_index;        // after the first run
    std::vector<Frame> second;  // of a second run of the same source
};

void PrintTo(const PlayCase& c, std::ostream* out) {
    *out << c.name;
}

class PlayList : public testing::TestWithParam<PlayCase> {};

TEST_P(PlayList, FramesInOrderAndAgain) {
    const PlayCase& c = GetParam();
    auto source = std::make_shared<FileImageSource>(file_names(c.files), c.hardware_threads);
    source->loop = c.loop;
    source->count = c.count;
    source->preload = c.preload;
    source->image_loader = tiny_image;
    EXPECT_EQ(source->loader_count, std::max(1u, c.hardware_threads));

    RunResult first = play(source);
    ASSERT_TRUE(first.finished);
    EXPECT_THAT(first.frames, ElementsAreArray(c.first));
    EXPECT_EQ(first.monitor_count, c.first.size());  // one sample per frame sent
    EXPECT_EQ(source->next_index.load(), c.next_index);

    RunResult second = play(source);
    ASSERT_TRUE(second.finished);
    EXPECT_THAT(second.frames, ElementsAreArray(c.second));
}

const std::vector<Frame> three = {{0, 0}, {1, 1}, {2, 2}};
const std::vector<Frame> seven = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 1}, {5, 2}, {6, 0}};

// Loader mode leaves next_index at the last claimed number + 1: every loader claims one
// number past the end before it leaves.
INSTANTIATE_TEST_SUITE_P(
    Modes, PlayList,
    testing::Values(
        PlayCase{"three_files", 3, false, 0, false, 4, three, 3 + 4, {}},
        PlayCase{"three_files_preload", 3, false, 0, true, 4, three, 0, three},
        PlayCase{"loop_count_7", 3, true, 7, false, 4, seven, 0, seven},
        PlayCase{"loop_count_7_preload", 3, true, 7, true, 4, seven, 1,
                 {{0, 1}, {1, 2}, {2, 0}, {3, 1}, {4, 2}, {5, 0}, {6, 1}}},
        PlayCase{"count_beyond_list", 3, false, 10, false, 4, three, 3 + 4, {}},
        PlayCase{"count_beyond_list_preload", 3, false, 10, true, 4, three, 0, three},
        PlayCase{"count_inside_list", 5, false, 2, false, 4, {{0, 0}, {1, 1}}, 0, {{0, 0}, {1, 1}}},
        PlayCase{"count_inside_list_preload", 5, false, 2, true, 4, {{0, 0}, {1, 1}}, 2, {{0, 2}, {1, 3}}},
        PlayCase{"one_file_loop", 1, true, 4, false, 3, sequence(4, 1), 0, sequence(4, 1)},
        PlayCase{"one_file_loop_preload", 1, true, 4, true, 3, sequence(4, 1), 0, sequence(4, 1)},
        // What the headless run is left with after --files-offset beyond the listing.
        PlayCase{"empty", 0, false, 0, false, 4, {}, 4, {}},
        PlayCase{"empty_loop", 0, true, 0, false, 4, {}, 4, {}},
        PlayCase{"empty_preload", 0, false, 0, true, 4, {}, 0, {}},
        PlayCase{"empty_loop_preload", 0, true, 0, true, 4, {}, 0, {}},
        PlayCase{"no_hardware_threads_reported", 3, true, 5, false, 0, sequence(5, 3), 0, sequence(5, 3)},
        PlayCase{"eight_loaders_many_files", 40, false, 0, false, 8, sequence(40, 40), 40 + 8, {}},
        PlayCase{"eight_loaders_loop", 6, true, 50, false, 8, sequence(50, 6), 0, sequence(50, 6)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileImageSource, NameAndDefaults) {
    FileImageSource source(file_names(2));
    EXPECT_EQ(source.name(), "FileImageSource");
    EXPECT_FALSE(source.loop);
    EXPECT_FALSE(source.preload);
    EXPECT_EQ(source.count, 0u);
    EXPECT_EQ(source.next_index.load(), 0u);
    EXPECT_EQ(source.loader_count, std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(source.files, file_names(2));
}

// Loops without a count until stopped, in both modes; preload shares one image per file.
TEST(FileImageSource, LoopsUntilStopped) {
    for (bool preload : {false, true}) {
        SCOPED_TRACE(preload);
        auto source = std::make_shared<FileImageSource>(file_names(3), 4);
        source->loop = true;
        source->preload = preload;
        source->image_loader = tiny_image;
        Chain chain(source);
        ASSERT_TRUE(chain.sink->wait_for(30));
        EXPECT_FALSE(source->wait_for_finish(0));
        chain.pipeline.stop(false);

        std::vector<std::shared_ptr<OpticalFlowImage>> frames = chain.sink->frames();
        ASSERT_GE(frames.size(), 30u);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i]->frame_number, i);
            EXPECT_EQ(frames[i]->file_index, i % 3);
            if (preload && i >= 3) {
                EXPECT_EQ(frames[i]->host_image, frames[i - 3]->host_image);
            }
        }
    }
}

TEST(FileImageSource, WaitForFinish) {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    auto source = std::make_shared<FileImageSource>(file_names(2), 2);
    source->image_loader = [&](const std::string& path) {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return released; });
        return tiny_image(path);
    };
    Chain chain(source);
    EXPECT_FALSE(source->wait_for_finish(0));
    EXPECT_FALSE(source->wait_for_finish(0.05));
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        std::lock_guard lock(mutex);
        released = true;
        released_cv.notify_all();
    });
    EXPECT_TRUE(source->wait_for_finish(-1));
    EXPECT_TRUE(source->wait_for_finish(0));
    releaser.join();
    chain.pipeline.stop(true);
    EXPECT_THAT(chain.sink->numbers(), ElementsAreArray(sequence(2, 2)));
}

// File 0 decodes slowly: the other loaders go ahead, but no further than the window of
// 2 x loaders frames, and the frames still leave in order.
TEST(FileImageSource, SlowFirstFileWithEightLoaders) {
    const unsigned loaders = 8;
    const uint64_t window = 2 * loaders;
    std::mutex mutex;
    std::condition_variable decoded_cv;
    uint64_t decoded_others = 0;
    uint64_t decoded_before_first = 0;

    auto source = std::make_shared<FileImageSource>(file_names(100), loaders);
    source->image_loader = [&](const std::string& path) {
        std::unique_lock lock(mutex);
        if (path == "f0") {
            // Wait until every frame of the window is decoded, then give stragglers a moment
            // to overstep it (which a fault would let them do).
            decoded_cv.wait_for(lock, 30s, [&] { return decoded_others >= window - 1; });
            lock.unlock();
            std::this_thread::sleep_for(50ms);
            lock.lock();
            decoded_before_first = decoded_others;
        } else {
            ++decoded_others;
            decoded_cv.notify_all();
        }
        return tiny_image(path);
    };

    RunResult run = play(source);
    ASSERT_TRUE(run.finished);
    EXPECT_THAT(run.frames, ElementsAreArray(sequence(100, 100)));
    EXPECT_EQ(decoded_before_first, window - 1);
}

// Memory stays bounded while a long folder plays: frames decoded but not yet sent never
// exceed the window, whatever the decode order.
TEST(FileImageSource, DecodedFramesAheadStayBounded) {
    const unsigned loaders = 6;
    std::atomic<uint64_t> decoded{0};
    std::atomic<uint64_t> most_ahead{0};
    auto source = std::make_shared<FileImageSource>(file_names(300), loaders);
    source->image_loader = [&](const std::string& path) {
        uint64_t n = std::stoull(path.substr(1));
        // Every fifth file is slow to decode.
        if (n % 5 == 0) {
            std::this_thread::sleep_for(2ms);
        }
        // Every frame counted by the source's monitor has been decoded before.
        uint64_t ahead = ++decoded - source->monitor.count();
        uint64_t seen = most_ahead.load();
        while (ahead > seen && !most_ahead.compare_exchange_weak(seen, ahead)) {
        }
        return tiny_image(path);
    };
    RunResult run = play(source);
    ASSERT_TRUE(run.finished);
    EXPECT_THAT(run.frames, ElementsAreArray(sequence(300, 300)));
    EXPECT_LE(most_ahead.load(), 2u * loaders);
}

// --- Failing files ---

// A folder of real 8-bit PNGs named 00.png, 01.png, ... holding grey8_value(index, ...).
std::vector<std::string> write_folder(const fs::path& folder, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "%02zu.png", i);
        write_grey8(folder / name, uint32_t(i));
    }
    return list_image_files(folder.string());
}

// Runs the source's body on this thread into a running sink; returns the input error it ends
// with ("no error" when none). A file that cannot be played must not throw out of run.
std::string run_directly(FileImageSource& source, CollectingSink& sink) {
    sink.start();
    source.next = &sink.queue;
    source.running = true;
    std::string error;
    try {
        source.run();
        error = source.input_error();
    } catch (const std::exception& e) {
        error = std::string("thrown: ") + e.what();
    }
    EXPECT_TRUE(source.wait_for_finish(0)) << "the run reports finished, with or without an error";
    source.running = false;
    sink.stop(true);
    return error.empty() ? "no error" : error;
}

TEST(FileImageSourceFailure, CorruptFileAfterEarlierFramesInOrder) {
    fs::path folder = scratch_folder();
    std::vector<std::string> files = write_folder(folder, 12);
    write_truncated(files[5], files[5] + ".whole", 1.0);
    write_truncated(files[5] + ".whole", files[5], 0.4);
    for (bool preload : {false, true}) {
        SCOPED_TRACE(preload);
        FileImageSource source(files, 4);
        source.preload = preload;
        CollectingSink sink;
        EXPECT_THAT(run_directly(source, sink),
                    StartsWith("failed to load image \"" + files[5] + "\": the file is damaged or incomplete"));
        std::vector<std::shared_ptr<OpticalFlowImage>> frames = sink.frames();
        // Preload too plays the files decoded before the failing one.
        ASSERT_EQ(frames.size(), 5u);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i]->frame_number, i);
            EXPECT_EQ(frames[i]->host_image->data[37], grey8_value(uint32_t(i), 0, 1));  // row 1, column 0
        }
    }
}

TEST(FileImageSourceFailure, ColourFileInTheMiddle) {
    fs::path folder = scratch_folder();
    std::vector<std::string> files = write_folder(folder, 8);
    write_image(files[3], ImageKind::Rgb24, 10, 10, [](uint32_t x, uint32_t) { return x; });
    FileImageSource source(files, 8);
    CollectingSink sink;
    EXPECT_EQ(run_directly(source, sink), "\"" + files[3] + "\" is an RGB image; only 8-bit grey images are supported");
    EXPECT_THAT(sink.numbers(), ElementsAreArray(sequence(3, 8)));
}

// The creator's check on every decoded image (the engines' size limits) ends the run the
// same way; with preload and loop the files before the refused one are played once, not
// again and again.
TEST(FileImageSourceFailure, RefusedByTheImageCheckInBothModes) {
    for (bool preload : {false, true}) {
        SCOPED_TRACE(preload);
        FileImageSource source(file_names(9), 4);
        source.image_loader = tiny_image;
        source.preload = preload;
        source.loop = true;
        source.image_check = [](const std::string& path, const ImageFormat& format) -> std::string {
            EXPECT_EQ(format, ImageFormat(1, 1, PixelFormat::U32));
            return path == "f6" ? "f6 is too large" : "";
        };
        CollectingSink sink;
        EXPECT_EQ(run_directly(source, sink), "f6 is too large");
        EXPECT_THAT(sink.numbers(), ElementsAreArray(sequence(6, 9)));
    }
}

// Of two failing files the error of the earlier one is reported, after the frames before it,
// whichever of the two fails first.
TEST(FileImageSourceFailure, EarliestFileWins) {
    for (const char* fails_first : {"f9", "f4"}) {
        SCOPED_TRACE(fails_first);
        // Both are being decoded at once (file 4 waits for file 9 to start), then they fail
        // in the chosen order.
        std::mutex mutex;
        std::condition_variable changed;
        bool nine_started = false;
        bool first_failed = false;
        FileImageSource source(file_names(30), 8);
        source.image_loader = [&](const std::string& path) -> std::shared_ptr<CPUImageOwned> {
            if (path != "f4" && path != "f9") {
                return tiny_image(path);
            }
            std::unique_lock lock(mutex);
            if (path == "f9") {
                nine_started = true;
                changed.notify_all();
            } else {
                changed.wait_for(lock, 30s, [&] { return nine_started; });
            }
            if (path == fails_first) {
                first_failed = true;
                changed.notify_all();
            } else {
                changed.wait_for(lock, 30s, [&] { return first_failed; });
            }
            throw std::runtime_error("file " + path.substr(1) + " broken");
        };
        CollectingSink sink;
        EXPECT_EQ(run_directly(source, sink), "file 4 broken");
        EXPECT_THAT(sink.numbers(), ElementsAreArray(sequence(4, 30)));
    }
}

// A size the check refuses is refused from the file's header: the image is never decoded
// (a huge one would take gigabytes first).
TEST(FileImageSourceFailure, RefusedSizeIsNotDecoded) {
    fs::path folder = scratch_folder();
    std::vector<std::string> files = write_folder(folder, 6);
    write_grey8(files[3], 3, 50, 20);
    for (bool preload : {false, true}) {
        SCOPED_TRACE(preload);
        FileImageSource source(files, 4);
        source.preload = preload;
        std::mutex mutex;
        std::vector<std::string> decoded;
        source.image_loader = [&](const std::string& path) {
            {
                std::lock_guard lock(mutex);
                decoded.push_back(path);
            }
            return FileImageSource::load_frame(path);
        };
        source.image_check = [](const std::string& path, const ImageFormat& format) -> std::string {
            return format.width == 50 ? path + " is too wide" : "";
        };
        CollectingSink sink;
        EXPECT_EQ(run_directly(source, sink), files[3] + " is too wide");
        EXPECT_EQ(sink.frames().size(), 3u);
        EXPECT_THAT(decoded, testing::Not(testing::Contains(files[3])));
    }
}

// Through the element's own thread: the run ends by itself after the frames before the bad
// file, reports finished and keeps the reason for its creator; the process goes on.
TEST(FileImageSourceFailure, EndsTheElementsRunCleanly) {
    fs::path folder = scratch_folder();
    std::vector<std::string> files = write_folder(folder, 6);
    write_text(files[2], "");
    for (bool preload : {false, true}) {
        SCOPED_TRACE(preload);
        auto source = std::make_shared<FileImageSource>(files, 4);
        source->preload = preload;
        Chain chain(source);
        ASSERT_TRUE(source->wait_for_finish(30.0));
        EXPECT_EQ(source->input_error(), "failed to load image \"" + files[2] + "\": the file is empty");
        chain.pipeline.stop(true);
        EXPECT_EQ(chain.sink->frames().size(), 2u);
    }
}

// --- Real files ---

// PNG and TIFF files in natural order, decoded by the loaders or preloaded.
TEST(FileImageSource, PlaysARealFolderInNaturalOrder) {
    fs::path folder = scratch_folder();
    for (uint32_t i : {1u, 2u, 10u, 11u, 20u}) {
        write_grey8(folder / ("img" + std::to_string(i) + (i % 2 ? ".png" : ".tif")), i, 41, 13);
    }
    std::vector<std::string> files = list_image_files(folder.string());
    ASSERT_EQ(files.size(), 5u);
    const uint32_t seeds[] = {1, 2, 10, 11, 20};
    for (bool preload : {false, true}) {
        SCOPED_TRACE(preload);
        auto source = std::make_shared<FileImageSource>(files);
        source->preload = preload;
        source->loop = true;
        source->count = 12;
        Chain chain(source);
        ASSERT_TRUE(source->wait_for_finish(30.0));
        chain.pipeline.stop(true);
        std::vector<std::shared_ptr<OpticalFlowImage>> frames = chain.sink->frames();
        ASSERT_EQ(frames.size(), 12u);
        for (size_t i = 0; i < frames.size(); ++i) {
            const CPUImageOwned& image = *frames[i]->host_image;
            ASSERT_EQ(image.format, ImageFormat(41, 13, PixelFormat::U8));
            uint32_t seed = seeds[i % 5];
            EXPECT_EQ(image.data[0], 250);
            EXPECT_EQ(image.data[41 * 12 + 40], grey8_value(seed, 40, 12)) << "frame " << i;
        }
    }
}

TEST(InitFreeImage, FromManyThreadsAtOnce) {
    fs::path folder = scratch_folder();
    write_grey8(folder / "a.png", 5);
    std::vector<std::thread> threads;
    std::atomic<int> loaded{0};
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&] {
            init_freeimage();
            loaded += FileImageSource::load_image((folder / "a.png").string())->data[0] == 250;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(loaded.load(), 16);
}

}  // namespace
