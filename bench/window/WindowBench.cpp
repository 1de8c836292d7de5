// window_bench FOLDER [SECONDS] [ROUNDS]: plays the folder's frames in a loop (preloaded)
// headless into a discarding sink, in the window drawn as the program draws (on new pictures),
// and in the window drawn at every refresh, with vorticity, arrows, scale bar and axes shown.
// The three phases take turns for ROUNDS rounds, so a change of load on the machine touches
// them alike; the medians are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DummyImageSink.h"
#include "FileImageSource.h"
#include "GuiHarness.h"
#include "ImageFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Rates {
    double pipeline = 0.0;  // frames per second entering the chain
    double drawn = 0.0;     // window frames drawn per second
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench FOLDER [SECONDS] [ROUNDS]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    GuiHarness gui;
    Pipeline& pipeline = gui.pipeline();
    DisplaySettings& s = gui.settings();
    s.scalar_field = int32_t(DisplayOption::Vorticity);
    s.show_vectors = true;
    s.show_color_scale = true;
    s.show_axes = true;
    s.show_time = true;
    const auto discard = std::make_shared<DummyImageSink>(true);

    // One phase: the chain into `sink`, the loop run (or only waited on, headless) for a
    // quarter of the time to warm up, then measured.
    const auto phase = [&](std::shared_ptr<ImageSink> sink, bool window, bool every_refresh) {
        auto source = std::make_shared<FileImageSource>(list_image_files(folder));
        source->loop = true;
        source->preload = true;
        pipeline.source = source;
        pipeline.sink = std::move(sink);
        gui.manager->build_pipeline();
        pipeline.run();
        gui.window->redraw_every_frame = every_refresh;
        const auto run_for = [&](double duration) {
            const Clock::time_point begin = Clock::now();
            while (seconds_since(begin) < duration) {
                if (window) {
                    gui.frames(1);
                } else {
                    source->wait_for_finish(0.05);
                }
            }
        };
        run_for(seconds / 4);
        const uint64_t sent = source->monitor.count();
        const uint64_t drawn = gui.window->frames_drawn;
        const Clock::time_point begin = Clock::now();
        run_for(seconds);
        const double elapsed = seconds_since(begin);
        const Rates rates{double(source->monitor.count() - sent) / elapsed,
                          double(gui.window->frames_drawn - drawn) / elapsed};
        pipeline.stop(false);
        return rates;
    };

    std::vector<double> headless, on_demand, on_demand_drawn, every, every_drawn;
    for (int round = 0; round < rounds; ++round) {
        headless.push_back(phase(discard, false, false).pipeline);
        const Rates a = phase(gui.renderer, true, false);
        on_demand.push_back(a.pipeline);
        on_demand_drawn.push_back(a.drawn);
        const Rates b = phase(gui.renderer, true, true);
        every.push_back(b.pipeline);
        every_drawn.push_back(b.drawn);
        std::fprintf(stderr, "round %d: headless %.2f, on new pictures %.2f (drawn %.2f), every refresh %.2f (drawn %.2f)\n",
                     round + 1, headless.back(), a.pipeline, a.drawn, b.pipeline, b.drawn);
    }
    pipeline.sink = gui.renderer;
    gui.screenshot("window_bench");
    gui.close();

    const double base = median(headless);
    const auto percent = [&](double rate) { return base > 0 ? 100.0 * rate / base : 0.0; };
    std::printf("medians of %d rounds of %.0f s\n", rounds, seconds);
    std::printf("headless pipeline                 %8.2f frames/s\n", base);
    std::printf("window, drawn on new pictures:    pipeline %8.2f frames/s (%.0f%% of headless), drawn %6.2f frames/s\n",
                median(on_demand), percent(median(on_demand)), median(on_demand_drawn));
    std::printf("window, drawn every refresh:      pipeline %8.2f frames/s (%.0f%% of headless), drawn %6.2f frames/s\n",
                median(every), percent(median(every)), median(every_drawn));
    return 0;
}
