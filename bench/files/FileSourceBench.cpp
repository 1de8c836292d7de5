// Decoding speed of the folder-of-files source on 1024 x 1024 8-bit particle images:
//   BM_Source/<format>/<loaders>  frames per second through a pipeline to a discarding sink
//                                 (loaders = 0: as many as the machine has hardware threads)
//   BM_LoadImage/<format>         FileImageSource::load_image alone, on one thread
// Compare the rows of one run: the machines are shared and noisy.

#include <FreeImage.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DummyImageSink.h"
#include "FileImageSource.h"
#include "Pipeline.h"
#include "Resources.h"
#include "synthetic/ParticleImageGenerator.h"
#include "synthetic/UniformShift.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned size = 1024;
constexpr int frames_per_folder = 24;
const char* const extensions[] = {".png", ".tif"};

// A folder of particle images in one format, written once per process.
const std::vector<std::string>& folder(int format) {
    // The lists are static and filled on the first call for a format, so the returned reference
    // stays valid until the process ends. Both benchmarks call this before their timed loop, which
    // keeps rendering and writing out of the results.
    static std::vector<std::string> lists[2];
    std::vector<std::string>& files = lists[format];
    if (!files.empty()) {
        return files;
    }
    init_freeimage();
    // Adding 1 to the extension skips its dot: ".png" gives the folder name "png".
    fs::path dir = fs::path(MORVALEN_BINARY_DIR) / "bench" / "files_data" / (extensions[format] + 1);
    fs::create_directories(dir);
    synthetic::ParticleImageGenerator generator(std::make_shared<synthetic::UniformShift>(synthetic::Vec2{2.5, -1.0}),
                                                synthetic::ParticleParameters{}, size, size);
    for (int k = 0; k < frames_per_folder; ++k) {
        fs::path path = dir / ("frame" + std::to_string(k) + extensions[format]);
        // Files left by an earlier run are used again. After a change to the size, the flow or the
        // particle parameters, the old folder has to be deleted for the change to show.
        if (!fs::exists(path)) {
            FreeImageBitmap bitmap(FreeImage_Allocate(size, size, 8));
            RGBQUAD* palette = FreeImage_GetPalette(bitmap.get());
            for (int i = 0; i < 256; ++i) {
                // An 8-bit bitmap stores palette indices, so entry i is set to grey level i and a
                // pixel value means its own brightness.
                palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
            }
            std::vector<uint8_t> pixels = generator.render(uint64_t(k));
            for (unsigned y = 0; y < size; ++y) {
                // FreeImage rows run from the bottom up.
                std::memcpy(FreeImage_GetScanLine(bitmap.get(), int(size - 1 - y)), pixels.data() + size_t(y) * size, size);
            }
            FreeImage_Save(format == 0 ? FIF_PNG : FIF_TIFF, bitmap.get(), path.c_str(), 0);
        }
        files.push_back(path.string());
    }
    return files;
}

void BM_Source(benchmark::State& state) {
    const std::vector<std::string>& files = folder(int(state.range(0)));
    unsigned loaders = state.range(1) == 0 ? std::thread::hardware_concurrency() : unsigned(state.range(1));
    uint64_t frames = 0;
    for (auto _ : state) {
        // Source and pipeline are built and stopped inside the timed loop, so their start-up is
        // spread over just the 24 frames of one iteration.
        auto source = std::make_shared<FileImageSource>(files, loaders);
        auto sink = std::make_shared<DummyImageSink>(true);
        Pipeline pipeline;
        pipeline.source = source;
        pipeline.sink = sink;
        pipeline.run();
        source->wait_for_finish(-1);
        pipeline.stop(true);
        frames += files.size();
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["loaders"] = double(loaders);
}

void BM_LoadImage(benchmark::State& state) {
    const std::vector<std::string>& files = folder(int(state.range(0)));
    uint64_t frames = 0;
    for (auto _ : state) {
        for (const std::string& file : files) {
            // Keeps the compiler from dropping a decode whose result is not used.
            benchmark::DoNotOptimize(FileImageSource::load_image(file));
        }
        // One iteration decodes the whole folder, so the reported milliseconds are for 24 files,
        // while the counter gives single frames per second.
        frames += files.size();
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

}  // namespace

// The "tif" argument is the index into extensions: 0 is PNG, 1 is TIFF. Wall time is used because
// the benchmark's own thread mostly waits here, and its CPU time would make the rate look far too
// high.
BENCHMARK(BM_Source)->ArgNames({"tif", "loaders"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadImage)->ArgNames({"tif"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
