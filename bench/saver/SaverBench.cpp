// Files per second for 1-megapixel frames with all five variables, on every hardware thread
// (writers 0) and on one writer.
#include <benchmark/benchmark.h>

#include <cuda_fp16.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "DummyImageSink.h"
#include "Pipeline.h"
#include "SaverTestSupport.h"
#include "TestContext.h"
#include "cuda_proc/OpticalFlowSaver.h"

using namespace saver_test;

namespace {

constexpr uint32_t image_side = 1024;  // 1 MP
constexpr uint32_t field_side = 256;   // block size 4

// A repeatable hash of the coordinates, so every run compresses the same data. The products
// overflow on purpose; unsigned arithmetic wraps and stays well defined. Position (0, 0) gives 0.
uint32_t noise(uint32_t x, uint32_t y) {
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Particle-like images (mostly dark with bright specks) and a smooth vortex, so that
// compression sees data of the usual kind.
std::shared_ptr<OpticalFlowImage> template_frame() {
    std::vector<uint8_t> pixels(image_side * image_side);
    for (uint32_t y = 0; y < image_side; ++y)
        for (uint32_t x = 0; x < image_side; ++x) {
            const uint32_t n = noise(x, y);
            // About one pixel in 23 is a bright speck of 128 to 255, the rest are 0 to 11. For
            // example, n = 46 gives 128 + 46 = 174 and n = 47 gives 11.
            pixels[y * image_side + x] = static_cast<uint8_t>((n % 23 == 0) ? 128 + n % 128 : n % 12);
        }
    std::vector<__half2> vectors(field_side * field_side);
    // Two values per vector and two fields on top of each other: 256 x 2 x 256 x 2 numbers.
    std::vector<int16_t> raw(field_side * 2 * field_side * 2);
    // Runs over both stacked halves. The modulo below repeats the vortex in the lower half, while
    // the noise uses the full y and so differs there.
    for (uint32_t y = 0; y < 2 * field_side; ++y)
        for (uint32_t x = 0; x < field_side; ++x) {
            const float dx = x - field_side / 2.0f, dy = (y % field_side) - field_side / 2.0f;
            // A rotation about (128, 128), with up to 0.099 of noise on u so that the field is not
            // perfectly smooth.
            const float u = -0.05f * dy + (noise(x, y) % 100) * 0.001f, v = 0.05f * dx;
            if (y < field_side) vectors[y * field_side + x] = __floats2half2_rn(u, v);
            // Raw vectors are fixed-point numbers in steps of 1/32: at x = 148, dx is 20, v is 1.0
            // and 32 is stored. The largest values here are a little over 200, well inside
            // int16_t.
            raw[(y * field_side + x) * 2] = static_cast<int16_t>(std::lround(u * 32));
            raw[(y * field_side + x) * 2 + 1] = static_cast<int16_t>(std::lround(v * 32));
        }
    auto frame = std::make_shared<OpticalFlowImage>();
    frame->raw_image = upload(ImageFormat(image_side, image_side, PixelFormat::U8), pixels.data());
    frame->processed_image = upload(ImageFormat(image_side, image_side, PixelFormat::U8), pixels.data());
    frame->processed_vecs = upload(ImageFormat(field_side, field_side, PixelFormat::F16x2), vectors.data());
    frame->raw_vecs = upload(ImageFormat(field_side, 2 * field_side, PixelFormat::S16x2), raw.data());
    // Must agree with raw_vecs, which is twice as high as processed_vecs.
    frame->stacked = true;
    return frame;
}

void BM_SaverFilesPerSecond(benchmark::State& state) {
    const CUcontext context = make_test_context_current();
    const bool compression = state.range(0) != 0;
    // 0: one writer per hardware thread, as the program runs; else that many writers.
    const unsigned writers = state.range(1) ? static_cast<unsigned>(state.range(1)) : std::max(1u, std::thread::hardware_concurrency());
    const auto model = template_frame();
    // The load grows with the writers, two files for each on average: 8 writers get 16 files, one
    // writer gets 2.
    const size_t files_per_run = 2 * writers;
    TempFolder folder("bench-saver");
    auto settings = std::make_shared<OpticalFlowSaverSettings>();
    settings->output_directory = folder.path().string();
    settings->save_processed_vecs = settings->save_raw_vecs = settings->save_processed_images =
        settings->save_raw_images = settings->save_vorticity = true;
    settings->compression = compression;
    uint64_t number = 0;
    for (auto _ : state) {
        // Building the frames and the pipeline is not timed; running and stopping it is.
        state.PauseTiming();
        std::vector<std::shared_ptr<OpticalFlowImage>> frames;
        for (size_t i = 0; i < files_per_run; ++i) {
            auto frame = std::make_shared<OpticalFlowImage>();
            // Each iteration sends the numbers 0 to files_per_run - 1 again, so names made from
            // them repeat instead of piling up on disk.
            frame->frame_number = number++ % files_per_run;
            // The frames are separate objects that share the model's device buffers, so no pixels
            // are copied or uploaded per frame.
            frame->raw_image = model->raw_image;
            frame->processed_image = model->processed_image;
            frame->processed_vecs = model->processed_vecs;
            frame->raw_vecs = model->raw_vecs;
            frame->stacked = true;
            frames.push_back(frame);
        }
        auto source = std::make_shared<FrameListSource>(std::move(frames));
        Pipeline pipeline;
        pipeline.source = source;
        // The writer count is captured by value, so the function stays usable for as long as the
        // saver keeps it.
        pipeline.processors = {std::make_shared<OpticalFlowSaver>(settings, context, [writers] { return writers; })};
        pipeline.sink = std::make_shared<DummyImageSink>(true);
        state.ResumeTiming();
        pipeline.run();
        source->wait_for_finish(-1);
        // Stopping belongs to the timed part: the source may be finished while files are still
        // being written, and that work has to count.
        pipeline.stop(true);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files_per_run));
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * files_per_run), benchmark::Counter::kIsRate);
}

// All cores, and one writer for the ratio.
BENCHMARK(BM_SaverFilesPerSecond)
    ->ArgNames({"compression", "writers"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
