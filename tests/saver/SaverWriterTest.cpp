// The saver as a pipeline element: its write queue, its writer threads and their failures.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ImageSink.h"
#include "Pipeline.h"
#include "SaverTestSupport.h"
#include "TestContext.h"
#include "cuda_proc/OpticalFlowSaver.h"
#include "cuda_proc/SaverWriteQueue.h"

using namespace saver_test;

namespace {

// Keeps the numbers of the frames that reached the end of the chain.
class RecordingSink : public ImageSink {
public:
    ~RecordingSink() override { stop_on_destroy(); }
    std::string name() const override { return "RecordingSink"; }
    void run() override {
        make_test_context_current();  // the last reference to a frame may end here
        while (running) {
            auto frame = pop();
            if (!frame) break;
            // The lock is declared after frame and is therefore released first, so a last
            // reference to the frame is dropped outside the mutex.
            std::lock_guard lock(mutex);
            numbers.insert(frame->frame_number);
            arrived.notify_all();
        }
    }
    // Blocks until count distinct frame numbers have arrived; the set ignores repeats. There is no
    // timeout, so a test must ask only for frames that are sure to come.
    void wait_for(size_t count) {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return numbers.size() >= count; });
    }
    // Returns a copy taken under the lock, so a test can inspect it while run() is still
    // inserting.
    std::set<uint64_t> received() {
        std::lock_guard lock(mutex);
        return numbers;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<uint64_t> numbers;
};

// Builds frames numbered from 0. The hook runs after the number is set, so it can replace that as
// well as any other field. It is a plain function pointer, which accepts only lambdas without
// captures.
std::vector<std::shared_ptr<OpticalFlowImage>> frames(uint64_t count, void (*change)(FrameSpec&, uint64_t) = nullptr) {
    std::vector<std::shared_ptr<OpticalFlowImage>> made;
    for (uint64_t i = 0; i < count; ++i) {
        FrameSpec spec;
        spec.frame_number = i;
        if (change) change(spec, i);
        made.push_back(make_frame(spec));
    }
    return made;
}

std::set<uint64_t> written_numbers(const std::filesystem::path& folder) {
    std::set<uint64_t> numbers;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.rfind("flow_", 0) != 0) continue;
        // Nine is the length of "flow_" plus ".mat": flow_12.mat has 11 characters, so 2 are taken
        // from position 5, giving 12. Directories were skipped above even if their name matches.
        numbers.insert(std::stoull(name.substr(5, name.size() - 9)));
    }
    return numbers;
}

std::set<uint64_t> range(uint64_t count) {
    std::set<uint64_t> numbers;
    for (uint64_t i = 0; i < count; ++i) numbers.insert(i);
    return numbers;
}

// Chains a FrameListSource, the saver under test and a RecordingSink. Tests adjust settings, start
// the chain through run_chain, or through build_chain when something must happen before the start,
// and compare the files in folder with the numbers the sink received.
class SaverElement : public ::testing::Test {
protected:
    void SetUp() override {
        context = make_test_context_current();
        settings->output_directory = folder.path().string();
        settings->save_processed_vecs = true;
        settings->save_processed_images = true;
    }

    // The thread count comes in as a function, so a test decides how many hardware threads the
    // saver believes in, independent of the machine.
    void build_chain(std::vector<std::shared_ptr<OpticalFlowImage>> input, OpticalFlowSaver::HardwareThreads threads) {
        source = std::make_shared<FrameListSource>(std::move(input));
        saver = std::make_shared<OpticalFlowSaver>(settings, context, std::move(threads));
        pipeline.source = source;
        pipeline.processors = {saver};
        pipeline.sink = sink;
    }

    void run_chain(std::vector<std::shared_ptr<OpticalFlowImage>> input, unsigned hardware_threads) {
        build_chain(std::move(input), [hardware_threads] { return hardware_threads; });
        pipeline.run();
    }

    // Waiting for the source first ensures that all input has been sent before the stop is
    // requested. Only then can a test expect a file or a log entry for each frame.
    void finish_draining() {
        source->wait_for_finish(-1);
        pipeline.stop(true);
    }

    CUcontext context = nullptr;
    // Members are destroyed in reverse order, so the pipeline and the elements declared below go
    // before the folder they write to is removed.
    TempFolder folder{"saver-element"};
    std::shared_ptr<OpticalFlowSaverSettings> settings = std::make_shared<OpticalFlowSaverSettings>();
    std::shared_ptr<FrameListSource> source;
    std::shared_ptr<OpticalFlowSaver> saver;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    Pipeline pipeline;
};

// The first saver shows that the same settings are accepted with a folder set, so the refusal
// comes from clearing it. An exception of another type escapes the catch and also fails the test.
TEST_F(SaverElement, NamesItselfAndRefusesAnEmptyOutputFolder) {
    EXPECT_EQ(OpticalFlowSaver(settings, context).name(), "OpticalFlowSaver");
    settings->output_directory.clear();
    try {
        OpticalFlowSaver refused(settings, context);
        FAIL() << "an empty output folder was accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "OpticalFlowSaver: no output directory set; choose a folder for the MAT-files");
    }
}

// The frames carry raw vectors and images too, but the fixture enables only the processed ones, so
// the exact name list also proves that disabled variables stay out. The first and last frames are
// opened to check that the content belongs to the number in the file name.
TEST_F(SaverElement, DrainingStopWritesEveryQueuedFrameAndPassesEachOn) {
    run_chain(frames(24), 2);
    finish_draining();
    EXPECT_EQ(written_numbers(folder.path()), range(24));
    EXPECT_EQ(sink->received(), range(24));
    for (const uint64_t number : {uint64_t{0}, uint64_t{23}}) {
        const auto variables = read_with_matio(OpticalFlowSaver::file_name(folder.path().string(), number));
        EXPECT_EQ(variable_names(variables), (std::vector<std::string>{"image_number", "processed_vecs", "processed_image"}));
        EXPECT_EQ(variables.at(0).data.at(0), static_cast<double>(number));
    }
}

// Writers held up behind the settings lock let frames pile up in the write queue; a stop
// without draining still writes every frame the saver accepted (those that went on to the sink).
TEST_F(SaverElement, StopWithoutDrainWritesEveryAcceptedFrame) {
    build_chain(frames(24), [] { return 2u; });
    // Taken before the pipeline starts, so no writer can get past reading the settings until the
    // test releases it.
    std::unique_lock hold(settings->mutex);
    pipeline.run();
    // Three frames reach the sink while the writers are still held, which shows that passing a
    // frame on does not wait for its file.
    sink->wait_for(3);
    // The stop runs on a second thread because the writers it has to wait for need the lock held
    // here. Calling it from this thread before the unlock would block both sides.
    std::thread stopper([&] {
        make_test_context_current();  // frames still queued are released here
        pipeline.stop(false);
    });
    hold.unlock();
    stopper.join();
    const std::set<uint64_t> accepted = sink->received();
    // How many frames get through before the stop depends on timing, so the test demands the three
    // it waited for and then compares the two sets instead of a fixed count.
    EXPECT_GE(accepted.size(), 3u);
    EXPECT_EQ(written_numbers(folder.path()), accepted);
}

// Names in the folder other than finished flow_N.mat files (a writer's temporary files).
std::vector<std::string> other_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!OpticalFlowSaver::is_result_file_name(name)) names.push_back(name);
    }
    return names;
}

// One writer meets a file it cannot put into place and a frame it cannot convert; each is
// logged with the file name and the reason, counted, leaves no file behind, and the writer
// goes on.
TEST_F(SaverElement, AFailedFileIsLoggedCountedAndRemovedAndTheWriterGoesOn) {
    // A directory occupies the final name of frame 3, so renaming the finished file onto it fails.
    std::filesystem::create_directory(folder.path() / "flow_3.mat");
    const std::string blocked = OpticalFlowSaver::file_name(folder.path().string(), 3);
    const std::string refused = OpticalFlowSaver::file_name(folder.path().string(), 5);
    // Capturing starts before the chain runs and ends after it has drained, so the log holds the
    // messages of all eight frames.
    testing::internal::CaptureStderr();
    // With one hardware thread a single writer meets both failures. Frames 4, 6 and 7 being
    // written proves it survived each, and frame 3 is sure to be the first failure recorded.
    run_chain(frames(8, [](FrameSpec& spec, uint64_t i) {
                  if (i == 5) spec.processed_image_format = PixelFormat::U16;
              }),
              1);
    finish_draining();
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string blocked_reason =
        "failed to write " + blocked + ": cannot rename the finished file into place: Is a directory";
    EXPECT_NE(log.find("OpticalFlowSaver: frame 3 not saved: " + blocked_reason), std::string::npos) << log;
    EXPECT_NE(log.find("OpticalFlowSaver: frame 5 not saved: failed to write " + refused +
                       ": unsupported pixel format U16"),
              std::string::npos)
        << log;
    // Frame 3 is absent because written_numbers skips the directory, and frame 5 because its
    // conversion failed before a file was in place.
    EXPECT_EQ(written_numbers(folder.path()), (std::set<uint64_t>{0, 1, 2, 4, 6, 7}));
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_FALSE(std::filesystem::exists(refused));
    EXPECT_EQ(other_names(folder.path()), std::vector<std::string>{});
    const OpticalFlowSaver::Tally tally = saver->tally();
    // The frame count includes failures: 8 handled, 2 not saved, which leaves the 6 that
    // file_monitor timed.
    EXPECT_EQ(tally.frames, 8u);
    EXPECT_EQ(tally.not_saved, 2u);
    EXPECT_EQ(tally.first_failure, "frame 3: " + blocked_reason);
    EXPECT_EQ(saver->file_monitor.count(), 6u);  // timed: the files completed
    EXPECT_EQ(sink->received(), range(8));
}

TEST_F(SaverElement, AMissingFolderIsReportedForEveryFrameWithoutAHang) {
    // The path is not empty, so the constructor accepts it, and the error appears only when a
    // writer tries to create a file. It is set before run_chain because the saver is built there.
    settings->output_directory = (folder.path() / "missing").string();
    testing::internal::CaptureStderr();
    run_chain(frames(4), 3);
    finish_draining();
    const std::string log = testing::internal::GetCapturedStderr();
    for (uint64_t i = 0; i < 4; ++i)
        EXPECT_NE(log.find("failed to write " + OpticalFlowSaver::file_name(settings->output_directory, i) +
                           ": cannot create a file in " + settings->output_directory + ": No such file or directory"),
                  std::string::npos)
            << log;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
    EXPECT_EQ(saver->tally().not_saved, 4u);
    // Failing to save does not hold frames back: all four still reach the sink.
    EXPECT_EQ(sink->received(), range(4));
}

// The folder is checked when the saver is built, but the panel can clear it afterwards; the
// writers then refuse instead of writing at the root of the file system.
TEST_F(SaverElement, AFolderClearedAfterConstructionWritesNothing) {
    // The unusual numbers make it unlikely that a file such as /flow_987650.mat already exists,
    // which would upset the check at the root below.
    build_chain(frames(3, [](FrameSpec& spec, uint64_t i) { spec.frame_number = 987650 + i; }), [] { return 2u; });
    {
        // Clears the folder after the saver is built but before the pipeline starts, so all three
        // frames meet the empty setting.
        std::lock_guard lock(settings->mutex);
        settings->output_directory.clear();
    }
    testing::internal::CaptureStderr();
    pipeline.run();
    finish_draining();
    const std::string log = testing::internal::GetCapturedStderr();
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_NE(log.find("OpticalFlowSaver: frame " + std::to_string(987650 + i) +
                           " not saved: no output directory set, nothing written"),
                  std::string::npos)
            << log;
        EXPECT_FALSE(std::filesystem::exists("/flow_" + std::to_string(987650 + i) + ".mat"));
    }
}

TEST_F(SaverElement, ASystemReportingNoHardwareThreadsStillGetsOneWriter) {
    std::atomic<int> asked{0};
    // The lambda counts its calls through a reference to a local variable. That works because both
    // expected calls, at construction and at start, happen before the test body ends.
    build_chain(frames(6), [&] {
        ++asked;
        return 0u;
    });
    // Zero reported threads are raised to one; a capacity of zero would leave no room for a frame.
    EXPECT_EQ(saver->write_queue.capacity, 1u);
    pipeline.run();
    finish_draining();
    EXPECT_EQ(asked, 2) << "read once for the capacity and once when the writers start";
    EXPECT_EQ(written_numbers(folder.path()), range(6));
    // After the stop no writer thread is left in the list.
    EXPECT_TRUE(saver->writers.empty());
}

// The writers run on threads of their own; the frames' device memory belongs to the process's
// context, which such a thread does not have by itself.
TEST_F(SaverElement, WritersReachTheFramesThroughTheGivenContext) {
    const auto frame = make_frame(FrameSpec{});
    cudaError_t bare_thread = cudaSuccess;
    // Tries the copy on a thread that was never given the context and joins at once, so the result
    // can be read without synchronization.
    std::thread([&] {
        uint8_t byte = 0;
        bare_thread = cudaMemcpy(&byte, frame->processed_image->device_ptr, 1, cudaMemcpyDeviceToHost);
        cudaGetLastError();
    }).join();
    // If a bare thread could reach the memory, the rest of the test would pass without proving
    // anything, so it stops here.
    ASSERT_NE(bare_thread, cudaSuccess) << "a thread without the context must not reach device memory";

    settings->save_vorticity = true;
    run_chain(frames(4), 2);
    finish_draining();
    EXPECT_EQ(written_numbers(folder.path()), range(4));
    const auto variables = read_with_matio(OpticalFlowSaver::file_name(folder.path().string(), 2));
    ASSERT_EQ(variable_names(variables),
              (std::vector<std::string>{"image_number", "processed_vecs", "processed_image", "vorticity"}));
    // MATLAB order is row then column, so at(3, 6) is the pixel x = 6, y = 3, the last one of the
    // 7 x 4 image, with value 102. Swapped axes or a row read with the wrong pitch would not
    // match.
    EXPECT_EQ(variables[2].at(3, 6), processed_pixel(6, 3));
}

// The window edits the flags while writers read them; each file is written with one
// consistent set of flags.
TEST_F(SaverElement, SettingsEditedWhileFilesAreWritten) {
    std::atomic<bool> done{false};
    std::thread editor([&] {
        bool on = false;
        while (!done) {
            {
                // Both flags change under one lock, so a reader holding it sees them equal. A file
                // with only one of the raw variables would mean that a writer read them
                // separately.
                std::lock_guard lock(settings->mutex);
                on = !on;
                settings->save_raw_vecs = on;
                settings->save_raw_images = on;
            }
            std::this_thread::yield();
        }
    });
    run_chain(frames(16), 4);
    finish_draining();
    // The editor keeps toggling until all files are written, and is joined before done goes out of
    // scope.
    done = true;
    editor.join();
    EXPECT_EQ(written_numbers(folder.path()), range(16));
    for (uint64_t i = 0; i < 16; ++i) {
        const auto names = variable_names(read_with_matio(OpticalFlowSaver::file_name(folder.path().string(), i)));
        const std::vector<std::string> with_raw = {"image_number", "processed_vecs", "raw_vecs", "processed_image",
                                                   "raw_image"};
        const std::vector<std::string> without_raw = {"image_number", "processed_vecs", "processed_image"};
        // Either flag state is valid for any frame, so the expected list is chosen by length: five
        // names must equal with_raw, and any other count is compared with without_raw. A mixed
        // file has four names and fails.
        EXPECT_EQ(names, names.size() == with_raw.size() ? with_raw : without_raw);
    }
}

TEST(SaverWriteQueue, AProducerWaitsForSpaceOnlyWhileAWriterServes) {
    SaverWriteQueue queue(1);
    queue.writer_joined();
    // Fills the queue to its capacity of 1, so the next push has to wait as long as a writer is
    // registered.
    queue.push(std::make_shared<OpticalFlowImage>());
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        // The producer may already be waiting when the writer leaves, or may arrive later. The
        // push has to return either way, so the test needs no particular timing.
        queue.push(nullptr);
        pushed = true;
    });
    // The only writer leaves without taking anything: the producer must not wait for it.
    queue.writer_left();
    producer.join();
    EXPECT_TRUE(pushed);
    // Two entries in a queue of capacity 1: without a writer the limit no longer applies, and
    // nothing is dropped.
    EXPECT_EQ(queue.frames.size(), 2u);
}

TEST(SaverWriteQueue, PopsInOrderAndMakesRoomForAWaitingProducer) {
    SaverWriteQueue queue(2);
    queue.writer_joined();
    auto first = std::make_shared<OpticalFlowImage>();
    first->frame_number = 1;
    auto second = std::make_shared<OpticalFlowImage>();
    second->frame_number = 2;
    queue.push(first);
    queue.push(second);
    // The queue is full with two frames, so this push can finish only after a pop. The null
    // pointer serves as a third entry that is easy to recognize.
    std::thread producer([&] { queue.push(nullptr); });
    EXPECT_EQ(queue.pop(), first);
    // Joining before the second pop shows that a single pop made enough room.
    producer.join();
    EXPECT_EQ(queue.pop(), second);
    EXPECT_EQ(queue.pop(), nullptr);
    queue.writer_left();
}

}  // namespace
