#pragma once

#include <cstdint>
#include <string>

class FileImageSource;
class OpticalFlowSaverSettings;
class PipelineManager;

// Checks made before a run and on every image it plays. What the engines cannot take is
// refused with the image's own numbers and the limit; what they take but handle poorly, and
// outputs the settings will leave empty, get one warning line each at the start.

// The optical-flow engine's frame size range, in pixels a side of the buffer it is given.
inline constexpr uint32_t FLOW_MIN_SIDE = 32;
inline constexpr uint32_t FLOW_MAX_SIDE = 8192;
// With post-processing a pair is stacked in one buffer; on images of fewer rows the flow
// search (40 pixels) reaches from one image into the other and the vectors come out wrong.
inline constexpr uint32_t STACKED_RELIABLE_ROWS = 43;
// Below this on a side the estimator has a single pyramid level, and vectors within a few
// pixels of the border can be far off.
inline constexpr uint32_t RELIABLE_SIDE = 48;

// Whether the chain the manager builds stacks each pair (post-processing on the NVOFA engine).
bool stacks_pairs(const PipelineManager& manager);

// Why the engines cannot take images of width x height (stacked: two of them one above the
// other), empty when they can.
std::string image_size_problem(uint32_t width, uint32_t height, bool stacked);
// One warning line for images the engine takes but where vectors may be wrong; empty if none.
std::string image_size_warning(uint32_t width, uint32_t height, bool stacked);
// One warning line naming the requested outputs the saver will leave out; empty if none.
std::string output_warning(const OpticalFlowSaverSettings& saver, bool post_process);

// Why a run cannot start: the first image's size or the CLAHE grid on it. The reason is in
// words; the command line and the window each name the setting in their own way.
struct FileRunRefusal {
    enum class Kind { none, image_size, clahe_grid };
    Kind kind = Kind::none;
    std::string reason;

    explicit operator bool() const { return kind != Kind::none; }
};

// Before a run of the source with the manager's settings: installs the size check on every
// image the source plays, logs the warnings and returns the refusal, if any. The first file's
// size is read from its header, so a huge image is refused without being decoded.
FileRunRefusal prepare_file_run(FileImageSource& source, const PipelineManager& manager);
