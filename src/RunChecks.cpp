/*
 * Judges image sizes and settings before a run and reports the result as text, where an empty
 * string means nothing to report. The size and output functions only build messages;
 * prepare_file_run calls them, logs the warnings and turns blocking problems into a refusal. It
 * also installs the size check on the source, so later images meet the same limits as the first.
 */
#include "RunChecks.h"

#include <utility>
#include <vector>

#include "FileImageSource.h"
#include "Log.h"
#include "PipelineManager.h"
#include "cuda_proc/CLAHELimits.h"
#include "cuda_proc/NvofaEngine.h"
#include "cuda_proc/OpticalFlowSaverSettings.h"

namespace {

std::string size_text(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

// Must match the condition build_pipeline uses for stacking, or sizes would be judged against the
// wrong buffer height.
bool stacks_pairs(const PipelineManager& manager) {
    return manager.post_process && std::dynamic_pointer_cast<NvofaEngine>(manager.engine) != nullptr;
}

std::string image_size_problem(uint32_t width, uint32_t height, bool stacked) {
    // Widened before doubling, since a 32-bit product would wrap: 2147483648 rows would become 0.
    // For 5000 stacked rows this gives 10000, above the limit of 8192, though 5000 unstacked rows
    // pass.
    const uint64_t engine_height = stacked ? uint64_t{height} * 2 : height;
    if (width >= FLOW_MIN_SIDE && width <= FLOW_MAX_SIDE && engine_height >= FLOW_MIN_SIDE &&
        engine_height <= FLOW_MAX_SIDE)
        return {};
    const std::string range = std::to_string(FLOW_MIN_SIDE) + " to " + std::to_string(FLOW_MAX_SIDE);
    if (!stacked)
        return "images of " + size_text(width, height) + " pixels cannot be processed: the optical-flow engine takes " +
               range + " pixels a side";
    // The row limits are halved to speak of one image: 16 to 4096 rows.
    return "images of " + size_text(width, height) +
           " pixels cannot be processed: with post-processing the optical-flow engine takes " + range +
           " pixels across and " + std::to_string(FLOW_MIN_SIDE / 2) + " to " + std::to_string(FLOW_MAX_SIDE / 2) +
           " rows (it stacks the two images of a pair); without post-processing " + range + " pixels a side";
}

std::string image_size_warning(uint32_t width, uint32_t height, bool stacked) {
    std::vector<std::string> reasons;
    // Both reasons can apply: a stacked 640 x 40 image is under 43 rows and under 48 pixels, while
    // 640 x 45 gets only the second.
    if (stacked && height < STACKED_RELIABLE_ROWS)
        reasons.push_back("with post-processing images under " + std::to_string(STACKED_RELIABLE_ROWS) +
                          " rows give wrong vectors (the flow search reaches across the two stacked images of a "
                          "pair; --disable-post-process avoids it)");
    if (width < RELIABLE_SIDE || height < RELIABLE_SIDE)
        reasons.push_back("below " + std::to_string(RELIABLE_SIDE) +
                          " pixels a side vectors within a few pixels of the border can be far off");
    if (reasons.empty())
        return {};
    std::string line = "warning: images of " + size_text(width, height) + " pixels: " + reasons[0];
    for (size_t i = 1; i < reasons.size(); ++i)
        line += "; " + reasons[i];
    return line;
}

std::string output_warning(const OpticalFlowSaverSettings& saver, bool post_process) {
    // Working on one snapshot keeps the flags tested below consistent with each other.
    const OpticalFlowSaverSettings settings = saver.snapshot();
    if (!settings.enabled || post_process)
        return {};
    std::vector<std::string> missing;
    if (settings.save_processed_vecs)
        missing.push_back("--output-processed-vecs");
    if (settings.save_vorticity)
        missing.push_back("--output-vorticity");
    if (missing.empty())
        return {};
    std::string names = missing[0];
    // At most two names are ever collected, so a single "and" is enough.
    if (missing.size() > 1)
        names += " and " + missing[1];
    return "warning: without post-processing there are no processed vectors, so " + names +
           (missing.size() > 1 ? " write" : " writes") + " nothing; --output-raw-vecs saves the optical-flow "
           "engine's vectors";
}

FileRunRefusal prepare_file_run(FileImageSource& source, const PipelineManager& manager) {
    // Captured by value in the check below, so the installed check keeps this mode even if
    // post_process changes later.
    const bool stacked = stacks_pairs(manager);
    // Frames of another size later in the folder re-initialise the engine; those it cannot
    // take end the run like any file that cannot be played.
    source.image_check = [stacked](const std::string& path, const ImageFormat& format) -> std::string {
        const std::string problem = image_size_problem(format.width, format.height, stacked);
        return problem.empty() ? problem : "\"" + path + "\": " + problem;
    };
    // Depends on settings alone, so it is logged even when the source has no files.
    if (const std::string warning = output_warning(*manager.saver_settings, manager.post_process); !warning.empty())
        LogLine() << warning;
    if (source.files.empty())
        return {};

    const std::string& first = source.files.front();
    const auto size = FileImageSource::read_image_size(first);
    // An unreadable size is not refused here; the run is left to deal with that file.
    if (!size)
        return {};
    const auto [width, height] = *size;
    if (std::string problem = image_size_problem(width, height, stacked); !problem.empty())
        return {FileRunRefusal::Kind::image_size, "\"" + first + "\": " + problem};
    // The grid matters only when CLAHE is on, and is tested after the size, so an image failing
    // both is reported for its size.
    if (manager.pre_settings->clahe_enabled) {
        const std::array<uint32_t, 2> grid = manager.clahe_settings->tile_grid;
        if (std::string problem = clahe_grid_problem(grid[0], grid[1], width, height); !problem.empty())
            return {FileRunRefusal::Kind::clahe_grid, problem};
    }
    // Reached only when nothing was refused, so a refusal is not accompanied by a size warning.
    if (const std::string warning = image_size_warning(width, height, stacked); !warning.empty())
        LogLine() << warning;
    return {};
}
