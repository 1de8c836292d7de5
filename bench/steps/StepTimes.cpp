// Runs the headless chain on a folder with the program's own options and prints the time per
// frame of each step as its monitor measured it, so the step that limits the rate is visible.
// The monitors are read once three quarters of the frames have entered the chain: their last
// five seconds are then the steady state, with start-up and the final drain left out.
//
// Usage: bench_steps --nogui --files FOLDER --block-size 4 --files-count 100 [--output DIR ...]
#include <cuda.h>
#include <cuda_runtime.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CheckError.h"
#include "CommandLine.h"
#include "DummyImageSink.h"
#include "FileImageSource.h"
#include "ImageFolder.h"
#include "PipelineManager.h"
#include "cuda_proc/CudaPostEngine.h"
#include "cuda_proc/CudaPreEngine.h"
#include "cuda_proc/OpticalFlowSaver.h"

namespace {

struct Row {
    std::string element;
    std::string step;
    double milliseconds = 0.0;
};

// A monitor that has counted nothing, such as that of a step that never ran, gets no row. Seconds
// become milliseconds: 0.0042 is stored as 4.2.
void add(std::vector<Row>& rows, const std::string& element, const std::string& step, PerformanceMonitor& monitor) {
    if (monitor.count() > 0) rows.push_back({element, step, monitor.mean_seconds() * 1e3});
}

// Finds out by dynamic_cast what each processor is and lists its monitors in pipeline order, with
// the sink last. A processor of another type is passed over without a message, so a new kind needs
// its own branch here.
std::vector<Row> read_monitors(Pipeline& pipeline) {
    std::vector<Row> rows;
    for (const auto& element : pipeline.processors) {
        if (auto* pre = dynamic_cast<CudaPreEngine*>(element.get())) {
            add(rows, "pre-processing", "upload", pre->upload_monitor);
            add(rows, "pre-processing", "perspective", pre->perspective.monitor);
            add(rows, "pre-processing", "high-pass", pre->high_pass.monitor);
            add(rows, "pre-processing", "CLAHE", pre->clahe.monitor);
            add(rows, "pre-processing", "copy into the flow buffer", pre->copy_monitor);
            add(rows, "pre-processing", "optical flow (estimator)", pre->flow_monitor);
            add(rows, "pre-processing", "whole element", pre->monitor);
        } else if (auto* post = dynamic_cast<CudaPostEngine*>(element.get())) {
            for (const auto& step : post->steps) add(rows, "post-processing", step->name(), step->monitor);
            add(rows, "post-processing", "whole element", post->monitor);
        } else if (auto* saver = dynamic_cast<OpticalFlowSaver*>(element.get())) {
            add(rows, "saver", "hand-over to the writers", saver->monitor);
            // Time for one file on one writer. Writers work side by side, so this is not the
            // saver's limit on the rate: 80 ms on 8 writers comes to about 10 ms per frame.
            add(rows, "saver", "one file on a writer", saver->file_monitor);
        }
    }
    add(rows, "sink", "whole element", pipeline.sink->monitor);
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine cli;
    // The test asks whether there is an exit code, not whether it is non-zero, so a code of 0 also
    // ends the program here.
    if (const auto code = cli.parse(argc, argv, std::cout, std::cerr)) return *code;
    if (!cli.is_used("files") || !cli.is_used("files-count")) {
        std::cerr << "bench_steps needs --files and --files-count" << std::endl;
        return 1;
    }
    CHECK_CU(cuInit(0));
    CUcontext context = nullptr;
#if CUDA_VERSION >= 13000
    // From CUDA 13 on, cuCtxCreate takes an additional parameter pointer; null asks for nothing
    // special.
    CHECK_CU(cuCtxCreate(&context, nullptr, 0, 0));
#else
    CHECK_CU(cuCtxCreate(&context, 0, 0));
#endif
    cudaStream_t input_stream = nullptr;
    cudaStream_t output_stream = nullptr;
    CHECK_CUDA(cudaStreamCreate(&input_stream));
    CHECK_CUDA(cudaStreamCreate(&output_stream));
    // Declared outside the block below because they are printed after the manager is gone.
    std::vector<Row> rows;
    double fps = 0.0;
    {
        // The block ends the manager's life before the streams and the context it was given are
        // destroyed.
        PipelineManager manager(context, input_stream, output_stream);
        if (const auto code = cli.apply_settings(manager, std::cerr)) return *code;
        if (manager.saver_settings->enabled) std::filesystem::create_directories(manager.saver_settings->output_directory);
        const uint64_t frames = static_cast<uint64_t>(cli.get_int64("files-count"));
        auto source = std::make_shared<FileImageSource>(list_image_files(cli.text("files")));
        source->count = frames;
        Pipeline& pipeline = *manager.pipeline;
        pipeline.source = source;
        pipeline.sink = std::make_shared<DummyImageSink>(true);
        manager.build_pipeline();
        pipeline.run();
        bool read = false;
        // The wait is also the polling interval: the monitors are looked at about every 50 ms
        // until the source has finished.
        while (!source->wait_for_finish(0.05)) {
            // Multiplying first matters in integer arithmetic: 100 * 3 / 4 is 75, whereas 3 / 4
            // alone would be 0.
            if (!read && source->monitor.count() >= frames * 3 / 4) {
                rows = read_monitors(pipeline);
                fps = pipeline.sink->monitor.rate();
                read = true;
            }
        }
        // A short run can finish between two polls, before the mark was seen; its monitors are
        // then read here, ahead of the stop.
        if (!read) rows = read_monitors(pipeline);
        pipeline.stop(true);
        // Drops the pipeline's share of the source. The local pointer was declared after the
        // manager and so goes before it at the closing brace; the source need not wait for the
        // pipeline's end.
        pipeline.source.reset();
    }
    std::printf("| element | step | ms per frame |\n|---|---|---|\n");
    for (const Row& row : rows) std::printf("| %s | %s | %.2f |\n", row.element.c_str(), row.step.c_str(), row.milliseconds);
    std::printf("rate at the sink: %.1f frames per second\n", fps);
    // The streams were created in this context, so they go first and the context last.
    CHECK_CUDA(cudaStreamDestroy(input_stream));
    CHECK_CUDA(cudaStreamDestroy(output_stream));
    CHECK_CU(cuCtxDestroy(context));
    return 0;
}
