// One draw of a 1 MP frame as the window shows it: vorticity through the diverging map and
// arrows at downsampling 2, on this machine's OpenGL (Mesa under the virtual X server here).
#include <glad/gl.h>
// glad first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "GLRenderer.h"
#include "RenderTestSupport.h"

namespace {

using namespace render_test;

constexpr uint32_t side = 1024, block = 4, field_side = side / block;
constexpr int view_width = 1280, view_height = 1024;

std::shared_ptr<OpticalFlowImage> vortex_frame() {
    auto frame = image_frame(side, side, test_pattern(side, side));
    frame->processed_vecs = half_field(field_side, field_side, [](uint32_t x, uint32_t y) {
        const float dx = float(x) - 128.0f, dy = float(y) - 128.0f, r2 = dx * dx + dy * dy + 1e-3f;
        const float s = 1500.0f / (2.0f * float(M_PI) * r2) * (1.0f - std::exp(-r2 / 400.0f));
        return std::pair<float, float>{-s * dy, s * dx};
    });
    return frame;
}

void run_draws(benchmark::State& state, DisplayOption option, bool arrows) {
    // One window for every benchmark: the process keeps its GL context.
    static GLWindow window(view_width, view_height);
    GLRenderer renderer;
    renderer.display_settings.scalar_field = int32_t(option);
    renderer.display_settings.show_vectors = arrows;
    renderer.display_settings.vector_downsample = 2;
    renderer.display_settings.display_range[0] = -0.3f;
    renderer.display_settings.display_range[1] = 0.3f;
    renderer.current_frame = vortex_frame();
    const Vec2 size{float(view_width), float(view_height)};
    for (auto _ : state) {
        window.clear(0.1f, 0.1f, 0.1f);
        renderer.draw_image({0, 0}, size, size);
        glFinish();  // the draw is done when the pixels are
    }
    window.read();
    window.save_png("bench_option" + std::to_string(int(option)) + (arrows ? "_arrows" : ""));
}

void BM_DrawVorticityAndArrows(benchmark::State& state) {
    run_draws(state, DisplayOption::Vorticity, true);
}
void BM_DrawVorticityOnly(benchmark::State& state) {
    run_draws(state, DisplayOption::Vorticity, false);
}
void BM_DrawInputImageOnly(benchmark::State& state) {
    run_draws(state, DisplayOption::InputImage, false);
}

// The window's own clear of the framebuffer, which every drawn frame pays anyway.
void BM_ClearOnly(benchmark::State& state) {
    run_draws(state, DisplayOption::None, false);
}
void BM_DrawArrowsOnly(benchmark::State& state) {
    run_draws(state, DisplayOption::None, true);
}

BENCHMARK(BM_DrawVorticityAndArrows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawVorticityOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawInputImageOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawArrowsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
