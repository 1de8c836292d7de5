// window_bench FOLDER [SECONDS]: plays the folder's frames in a loop (preloaded), first
// headless into a discarding sink, then in the window with vorticity and arrows shown, and
// prints the pipeline's rate in both and the window's drawn frames per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "DummyImageSink.h"
#include "FileImageSource.h"
#include "GuiHarness.h"
#include "ImageFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<FileImageSource> looping_source(const std::string& folder) {
    auto source = std::make_shared<FileImageSource>(list_image_files(folder));
    source->loop = true;
    source->preload = true;
    return source;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench FOLDER [SECONDS]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    GuiHarness gui;
    // Drawn as the program draws: when a new picture has arrived (or 4 times a second).
    gui.window->redraw_every_frame = false;
    Pipeline& pipeline = gui.pipeline();
    gui.manager->build_pipeline();

    // Headless: the same chain into a discarding sink; the rate after a warm-up.
    auto sink = std::make_shared<DummyImageSink>(true);
    pipeline.sink = sink;
    pipeline.source = looping_source(folder);
    pipeline.run();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 4));
    const uint64_t headless_start = sink->monitor.count();
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double headless_rate = double(sink->monitor.count() - headless_start) / seconds_since(start);
    pipeline.stop(false);

    // The window: vorticity through the colour map, arrows on top, the scale bar and axes.
    DisplaySettings& s = gui.settings();
    s.scalar_field = int32_t(DisplayOption::Vorticity);
    s.show_vectors = true;
    s.show_color_scale = true;
    s.show_axes = true;
    s.show_time = true;
    pipeline.sink = gui.renderer;
    auto source = looping_source(folder);
    pipeline.source = source;
    gui.manager->build_pipeline();
    pipeline.run();
    // Drawn as the program draws, then drawing every pass of the loop (at most one refresh).
    struct Phase {
        double pipeline = 0.0;
        double drawn = 0.0;
    };
    const auto measure = [&](bool every_pass) {
        gui.window->redraw_every_frame = every_pass;
        Clock::time_point begin = Clock::now();
        while (seconds_since(begin) < seconds / 4) {
            gui.frames(1);
        }
        const uint64_t frames_start = gui.window->frames_drawn;
        const uint64_t sent_start = source->monitor.count();
        begin = Clock::now();
        while (seconds_since(begin) < seconds) {
            gui.frames(1);
        }
        const double elapsed = seconds_since(begin);
        return Phase{double(source->monitor.count() - sent_start) / elapsed,
                     double(gui.window->frames_drawn - frames_start) / elapsed};
    };
    const Phase on_demand = measure(false);
    const Phase every_pass = measure(true);
    gui.screenshot("window_bench");
    gui.close();

    const auto percent = [&](double rate) { return headless_rate > 0 ? 100.0 * rate / headless_rate : 0.0; };
    std::printf("headless pipeline                 %8.2f frames/s\n", headless_rate);
    std::printf("window, drawn on new pictures:    pipeline %8.2f frames/s (%.0f%% of headless), drawn %6.2f frames/s\n",
                on_demand.pipeline, percent(on_demand.pipeline), on_demand.drawn);
    std::printf("window, drawn every refresh:      pipeline %8.2f frames/s (%.0f%% of headless), drawn %6.2f frames/s\n",
                every_pass.pipeline, percent(every_pass.pipeline), every_pass.drawn);
    return 0;
}
