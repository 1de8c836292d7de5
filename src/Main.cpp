#include <array>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <cuda.h>
#include <cuda_runtime.h>
#include <nlohmann/json.hpp>
#include <nvml.h>

#include "CameraRegistry.h"
#include "CheckError.h"
#include "CommandLine.h"
#include "Dialog.h"
#include "DummyImageSink.h"
#include "FileImageSource.h"
#include "GLRenderer.h"
#include "ImageFolder.h"
#include "Log.h"
#include "OutputFolderLock.h"
#include "Pipeline.h"
#include "PipelineManager.h"
#include "Resources.h"
#include "RunChecks.h"
#include "StopSignals.h"
#include "Tools.h"
#include "cuda_proc/OpticalFlowSaver.h"
#include "gui/GUIWindow.h"

namespace {

// Program-wide; registered for release at exit (window first, manager second, so the
// manager goes first).
std::shared_ptr<PipelineManager> pipeline_manager;
// Holds the main window while it exists; the fatal-error box is shown only then.
std::shared_ptr<GUIWindow> window;

void release_manager() { pipeline_manager.reset(); }
void release_window() { window.reset(); }

// The "Input source" line lists at most the first ten names.
std::string input_source_line(const std::vector<std::string>& files) {
    std::string line = "Input source: Files (length=" + std::to_string(files.size()) + ", ";
    const size_t shown = files.size() > 10 ? 10 : files.size();
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0)
            line += ", ";
        line += files[i];
    }
    if (files.size() > 10)
        line += " ...";
    return line + ")";
}

[[noreturn]] void usage_exit(const std::string& message) {
    std::cerr << message << std::endl;
    std::exit(1);
}

// Standard output carries the results (the statistics, the listings): when they cannot be
// written (a full disk, a closed pipe), the run does not end as a success.
bool standard_output_lost = false;

bool standard_output_written() {
    std::cout.flush();
    if (std::cout)
        return true;
    LogLine() << "cannot write to standard output";
    standard_output_lost = true;
    return false;
}

// Frames the saver could not write: the run ends with exit code 2 (see exit_status).
bool frames_not_saved = false;
// A file of the folder could not be played: the run stopped after the frames before it.
bool input_failed = false;

// One summary line for every frame the saver could not write; the single lines came as they
// happened.
void report_unsaved_frames(const Pipeline& pipeline) {
    for (const auto& processor : pipeline.processors) {
        const auto saver = std::dynamic_pointer_cast<OpticalFlowSaver>(processor);
        if (!saver)
            continue;
        const OpticalFlowSaver::Tally tally = saver->tally();
        if (tally.not_saved == 0)
            continue;
        LogLine() << tally.not_saved << " of " << tally.frames << " frames not saved; first: " << tally.first_failure;
        frames_not_saved = true;
    }
}

// Lost results outrank a lost standard output, which outranks a stop by signal: a run that
// ends by Ctrl-C, as every --files-loop run does, still says when data was lost.
int exit_status() {
    if (frames_not_saved)
        return 2;
    if (standard_output_lost || input_failed)
        return 1;
    if (const int signal = StopSignals::received())
        return 128 + signal;
    return 0;
}

// Taken on the saver's folder for the headless run; released at the end of run_main.
std::unique_ptr<OutputFolderLock> lock_output_folder(const std::string& folder) {
    std::unique_ptr<OutputFolderLock> lock;
    try {
        lock = std::make_unique<OutputFolderLock>(folder);
    } catch (const std::exception& error) {
        usage_exit(std::string("Error: ") + error.what());
    }
    const OpticalFlowSaver::FolderContents contents = OpticalFlowSaver::tidy_output_folder(folder);
    if (contents.partial_files_removed > 0)
        LogLine() << "removed " << contents.partial_files_removed << " unfinished files of an interrupted run from "
                  << folder;
    if (contents.result_files > 0)
        LogLine() << "the output folder " << folder << " already holds " << contents.result_files
                  << " flow_*.mat files of an earlier run; files with the frame numbers of this run are replaced";
    return lock;
}

void run_headless(const CommandLine& cli) {
    if (!cli.is_used("files")) {
        if (cli.is_used("camera")) {
            std::cerr << "camera CLI not implemented";
            std::exit(1);
        }
        usage_exit("No input source specified, use --files or --camera");
    }
    const std::string folder = cli.text("files");
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        usage_exit("Error: input directory does not exist: " + folder);
    std::vector<std::string> files = list_image_files(folder);
    if (files.empty())
        usage_exit("Error: No files found in directory: " + folder);
    std::cerr << input_source_line(files) << std::endl;

    if (cli.is_used("files-offset")) {
        const int64_t offset = cli.get_int64("files-offset");
        if (offset < 0)
            usage_exit("Error: --files-offset must not be negative");
        // An offset past the end leaves nothing to play; the source then finishes at once.
        files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min<uint64_t>(static_cast<uint64_t>(offset), files.size())));
    }
    auto source = std::make_shared<FileImageSource>(std::move(files));
    source->loop = cli.flag("files-loop");
    source->preload = cli.flag("files-preload");
    if (cli.is_used("files-count")) {
        const int64_t count = cli.get_int64("files-count");
        if (count < 0)
            usage_exit("Error: --files-count must not be negative");
        source->count = static_cast<uint64_t>(count);
    }
    if (const FileRunRefusal refusal = prepare_file_run(*source, *pipeline_manager))
        usage_exit((refusal.kind == FileRunRefusal::Kind::clahe_grid ? "--clahe-grid-size: " : "Error: ") +
                   refusal.reason);
    Pipeline& pipeline = *pipeline_manager->pipeline;
    pipeline.source = source;

    if (cli.flag("pairs"))
        pipeline_manager->pre_settings->pair_mode = cli.flag("pairs-offset") ? 2 : 1;
    else if (cli.flag("pairs-offset"))
        usage_exit("Cannot enable --pairs-offset without --pairs");
    else
        pipeline_manager->pre_settings->pair_mode = 0;

    auto sink = std::make_shared<DummyImageSink>(true);
    pipeline.sink = sink;

    pipeline_manager->build_pipeline();
    pipeline.run();

    bool stop_asked = false;
    while (!source->wait_for_finish(0.1)) {
        if (StopSignals::requested()) {
            stop_asked = true;
            break;
        }
        LogLine() << "Frames Processed: " << sink->monitor.count() << ", FPS: " << sink->monitor.rate();
    }
    if (stop_asked)
        LogLine() << StopSignals::name(StopSignals::received())
                  << " received: stopping the source and finishing the frames in flight (a second signal ends at once)";
    else
        LogLine() << "image source finished, waiting for remaining buffers to finish processing";

    if (stop_asked) {
        // Ends the source's work as the end of its list would: with running cleared the folder
        // source's thread leaves its loop, the frame it is sending still goes downstream
        // (nothing is dropped, so "frames" is exact), and it reports finished. Its thread is
        // joined when the source is released. The draining stop below then finishes every
        // frame in flight, and the saver every file.
        source->running.store(false);
        source->wait_for_finish(-1);
    }
    const uint64_t frames = source->monitor.count();
    const double fps = source->monitor.rate();
    pipeline.stop(true);
    LogLine() << "done processing";
    report_unsaved_frames(pipeline);
    if (const std::string error = source->input_error(); !error.empty()) {
        LogLine() << "Error: stopped after " << frames << " frames: " << error;
        input_failed = true;
    }

    if (cli.flag("json-stats")) {
        nlohmann::json stats;
        stats["fps"] = fps;
        stats["frames"] = frames;
        std::cout << stats.dump() << std::endl;
        standard_output_written();
    }
    pipeline.source.reset();
}

// The window road: the panels build, start and stop the pipeline until the window is closed.
void run_window() {
    ensure_config_directory();
    auto renderer = std::make_shared<GLRenderer>();
    Pipeline& pipeline = *pipeline_manager->pipeline;
    pipeline.sink = renderer;
    window->create_components(renderer, pipeline_manager);
    window->run();
    LogLine() << "window closed";
    if (pipeline.running)
        pipeline.stop(false);
}

}  // namespace

void run_main(int argc, char** argv) {
    CommandLine cli;
    if (const auto code = cli.parse(argc, argv, std::cout, std::cerr))
        std::exit(*code);

    if (cli.flag("list-gpus")) {
        const auto names = list_cuda_gpus();
        for (size_t i = 0; i < names.size(); ++i)
            std::cout << i << ": " << names[i] << std::endl;
        std::exit(standard_output_written() ? 0 : 1);
    }
    if (cli.flag("list-cameras")) {
        list_cameras(std::cout);
        std::exit(standard_output_written() ? 0 : 1);
    }
    // The window and its OpenGL context exist before CUDA is touched.
    if (!cli.flag("nogui")) {
        gui_enabled = true;
        window = std::make_shared<GUIWindow>(1200, 800);
    }

    CHECK_CU(cuInit(0));
    const int cuDevice = cli.get_int32("gpu");
    int device_count = 0;
    CHECK_CUDA(cudaGetDeviceCount(&device_count));
    if (cuDevice < 0 || cuDevice >= device_count)
        usage_exit("Error: no CUDA GPU with index " + std::to_string(cuDevice) + " (" + std::to_string(device_count) +
                   " found, see --list-gpus)");
    cudaDeviceProp prop{};
    CHECK_CUDA(cudaGetDeviceProperties(&prop, cuDevice));
    std::array<unsigned char, 16> uuid_bytes{};
    std::memcpy(uuid_bytes.data(), prop.uuid.bytes, uuid_bytes.size());
    const std::string uuid_str = format_gpu_uuid(uuid_bytes);
    LogLine() << "init cuda device idx " << cuDevice << ", name " << prop.name << ", uuid " << uuid_str;

    CUcontext cuContext = nullptr;
#if CUDA_VERSION >= 13000
    CHECK_CU(cuCtxCreate(&cuContext, nullptr, 0, cuDevice));
#else
    CHECK_CU(cuCtxCreate(&cuContext, 0, cuDevice));
#endif
    cudaStream_t inputStream = nullptr;
    cudaStream_t outputStream = nullptr;
    CHECK_CUDA(cudaStreamCreate(&inputStream));
    CHECK_CUDA(cudaStreamCreate(&outputStream));
    nvmlDevice_t nvml_device{};
    CHECK_NVML(nvmlInit());
    CHECK_NVML(nvmlDeviceGetHandleByUUID(uuid_str.c_str(), &nvml_device));

    pipeline_manager = std::make_shared<PipelineManager>(cuContext, inputStream, outputStream);
    if (const auto code = cli.apply_settings(*pipeline_manager, std::cerr))
        std::exit(*code);

    // The saver writes into the folder as given; make sure it is there, so that a run does not
    // end with nothing but a failure line per frame.
    if (pipeline_manager->saver_settings->enabled) {
        std::error_code ec;
        std::filesystem::create_directories(pipeline_manager->saver_settings->output_directory, ec);
        if (ec)
            usage_exit("Error: cannot create output directory " + pipeline_manager->saver_settings->output_directory +
                       ": " + ec.message());
    }
    const std::unique_ptr<OutputFolderLock> output_lock =
        pipeline_manager->saver_settings->enabled ? lock_output_folder(pipeline_manager->saver_settings->output_directory)
                                                  : nullptr;

    if (window)
        run_window();
    else
        run_headless(cli);

    LogLine() << "pipeline stopped";
    window.reset();
    pipeline_manager.reset();
    CHECK_CUDA(cudaStreamDestroy(inputStream));
    CHECK_CUDA(cudaStreamDestroy(outputStream));
    CHECK_CU(cuCtxDestroy(cuContext));
}

int main(int argc, char** argv) {
    StopSignals::install();
    std::atexit(release_window);
    std::atexit(release_manager);
    try {
        run_main(argc, argv);
    } catch (const std::exception& e) {
        LogLine() << "fatal error in main function: " << e.what();
        if (window)
            Dialog::message("Fatal error in main function", e.what(), DialogChoice::ok, DialogIcon::error);
        std::abort();
    }
    return exit_status();
}
