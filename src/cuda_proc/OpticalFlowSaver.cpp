#include "cuda_proc/OpticalFlowSaver.h"

#include <fcntl.h>
#include <matio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "CheckError.h"
#include "CudaImageOwned.h"
#include "CudaImageRef.h"
#include "DisplayTransformer.h"
#include "Log.h"
#include "PinnedImageOwned.h"
#include "cuda_proc/DeflateStrategyScope.h"
#include "cuda_proc/OpticalFlowSaverKernels.h"

namespace {

// A system that cannot tell its hardware threads still gets one writer and room for one frame.
size_t at_least_one(unsigned count) {
    return std::max<size_t>(count, 1);
}

// matio stamps its default header text with ctime(), whose buffer is shared by the process,
// so writers create their files one at a time; the variables are then written in parallel.
std::mutex mat_create_mutex;

mat_t* create_mat_file(const std::string& path) {
    std::lock_guard lock(mat_create_mutex);
    errno = 0;
    return Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
}

std::string with_reason(const std::string& what, int error) {
    return error != 0 ? what + ": " + std::strerror(error) : what;
}

// Creates the empty file a writer then fills under its temporary name. Made with O_EXCL, so
// a name is never shared, and with the mode a new file of matio's would get.
std::string create_partial_file(const std::string& directory, uint64_t frame_number) {
    static std::atomic<uint64_t> files_begun{0};
    const std::string path = directory + "/.flow_" + std::to_string(frame_number) + ".mat." +
                             std::to_string(getpid()) + "." + std::to_string(files_begun.fetch_add(1)) + ".tmp";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error(with_reason("cannot create a file in " + directory, errno));
    close(fd);
    return path;
}

bool all_digits(const std::string& text, size_t begin, size_t end) {
    if (begin >= end) return false;
    for (size_t i = begin; i < end; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// matio does not report failed writes (a full disk, an I/O error): its calls succeed while
// the C library records the failure in errno, which is thread-local. Each write is bracketed
// by clearing errno and looking for a write error afterwards.
bool write_failed(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO;
}

// Runs the matio call; when it fails or leaves a write error behind, throws `what`, followed
// by the write error if there is one.
template <typename Call>
void matio_or_throw(Call&& call, const std::string& what) {
    errno = 0;
    const int status = call();
    const int error = errno;
    if (status != 0 || write_failed(error))
        throw std::runtime_error(what + (write_failed(error) ? std::string(": ") + std::strerror(error) : std::string()));
}

void write_or_throw(mat_t* file, matvar_t* variable, matio_compression compression, const char* name) {
    matio_or_throw([&] { return Mat_VarWrite(file, variable, compression); }, std::string("Failed to write matvar ") + name);
}

struct MatFileCloser {
    void operator()(mat_t* file) const { Mat_Close(file); }
};
using MatFile = std::unique_ptr<mat_t, MatFileCloser>;

struct MatVarFreer {
    void operator()(matvar_t* variable) const { Mat_VarFree(variable); }
};
using MatVar = std::unique_ptr<matvar_t, MatVarFreer>;

struct MatType {
    matio_classes class_type;
    matio_types data_type;
};

constexpr MatType mat_uint8{MAT_C_UINT8, MAT_T_UINT8};
constexpr MatType mat_int16{MAT_C_INT16, MAT_T_INT16};
constexpr MatType mat_single{MAT_C_SINGLE, MAT_T_SINGLE};

// Downloads a converted (already column-major) device image and writes it as one variable;
// matio writes straight from the page-locked copy.
void write_variable(mat_t* file, const char* name, CudaImageOwned& converted, MatType type, std::vector<size_t> dims,
                    matio_compression compression) {
    const std::shared_ptr<PinnedImageOwned> host = converted.host_copy();
    MatVar variable(Mat_VarCreate(name, type.class_type, type.data_type, static_cast<int>(dims.size()), dims.data(),
                                  host->data, MAT_F_DONT_COPY_DATA));
    if (!variable) throw std::runtime_error("Failed to create matvar");
    write_or_throw(file, variable.get(), compression, name);
}

// A U8 or F32 image as an H x W matrix.
void write_image(mat_t* file, const char* name, const CudaImageRef& source, matio_compression compression) {
    const CudaImageRef view = source.on_per_thread_stream();
    const std::shared_ptr<CudaImageOwned> converted = transpose_image(view);
    const MatType type = view.format.pixel_format == PixelFormat::U8 ? mat_uint8 : mat_single;
    write_variable(file, name, *converted, type, {view.format.height, view.format.width}, compression);
}

// A camera or pre-processed image: Huffman coding alone compresses particle images better and
// faster than zlib's default string matching (see DeflateStrategyScope).
void write_particle_image(mat_t* file, const char* name, const CudaImageRef& source, matio_compression compression) {
    const DeflateStrategyScope huffman_only(Z_HUFFMAN_ONLY);
    write_image(file, name, source, compression);
}

// The vector fields and the vorticity are compressed at zlib's fastest level: on a 1 MP run the
// default level took four times as long on "raw_vecs" for files 2 % smaller, processor time
// the writers take from the pipeline's workers.
DeflateStrategyScope fast_field_compression() {
    return DeflateStrategyScope(Z_DEFAULT_STRATEGY, Z_BEST_SPEED);
}

// An F16x2 field as single H x W x 2.
void write_half_vectors(mat_t* file, const char* name, const CudaImageRef& source, matio_compression compression) {
    const DeflateStrategyScope fast = fast_field_compression();
    const CudaImageRef view = source.on_per_thread_stream();
    const std::shared_ptr<CudaImageOwned> converted = half_vectors_to_planes(view);
    write_variable(file, name, *converted, mat_single, {view.format.height, view.format.width, 2}, compression);
}

// An S16x2 field as int16 H x W x 2, the accelerator's fixed-point values unchanged.
void write_raw_vectors(mat_t* file, const char* name, const CudaImageRef& source, matio_compression compression) {
    const DeflateStrategyScope fast = fast_field_compression();
    const CudaImageRef view = source.on_per_thread_stream();
    const std::shared_ptr<CudaImageOwned> converted = raw_vectors_to_planes(view);
    write_variable(file, name, *converted, mat_int16, {view.format.height, view.format.width, 2}, compression);
}

void write_vorticity(mat_t* file, const OpticalFlowImage& frame, matio_compression compression) {
    if (!frame.processed_image)
        throw std::runtime_error("vorticity needs the frame's processed_image for the grid spacing");
    const DeflateStrategyScope fast = fast_field_compression();
    const CudaImageRef vectors = CudaImageRef(frame.processed_vecs).on_per_thread_stream();
    const std::shared_ptr<CudaImageOwned> curl =
        vorticity(static_cast<int32_t>(frame.processed_image->format.width), vectors);
    write_image(file, "vorticity", CudaImageRef(curl), compression);
}

}  // namespace

OpticalFlowSaver::OpticalFlowSaver(std::shared_ptr<OpticalFlowSaverSettings> settings, CUcontext context,
                                   HardwareThreads hardware_threads)
    : settings(std::move(settings)),
      write_queue(at_least_one(hardware_threads())),
      context(context),
      hardware_threads(std::move(hardware_threads)) {
    if (!this->settings) throw std::invalid_argument("OpticalFlowSaver needs its settings");
    if (this->settings->snapshot().output_directory.empty())
        throw std::invalid_argument("OpticalFlowSaver: no output directory set; choose a folder for the MAT-files");
}

OpticalFlowSaver::~OpticalFlowSaver() {
    stop_on_destroy();
    // Only when the element's thread ended without its exit hook.
    stop_writers();
}

std::string OpticalFlowSaver::name() const {
    return "OpticalFlowSaver";
}

std::string OpticalFlowSaver::file_name(const std::string& directory, uint64_t frame_number) {
    return directory + "/flow_" + std::to_string(frame_number) + ".mat";
}

bool OpticalFlowSaver::is_result_file_name(const std::string& name) {
    return starts_with(name, "flow_") && ends_with(name, ".mat") && all_digits(name, 5, name.size() - 4);
}

bool OpticalFlowSaver::is_partial_file_name(const std::string& name) {
    if (!starts_with(name, ".") || !ends_with(name, ".tmp")) return false;
    const size_t final_end = name.find(".mat.");
    return final_end != std::string::npos && is_result_file_name(name.substr(1, final_end + 3));
}

OpticalFlowSaver::FolderContents OpticalFlowSaver::tidy_output_folder(const std::string& directory) {
    FolderContents contents;
    std::error_code ec;
    for (std::filesystem::directory_iterator entry(directory, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        if (!entry->is_regular_file(ec)) continue;
        if (is_result_file_name(name)) {
            ++contents.result_files;
        } else if (is_partial_file_name(name) && std::filesystem::remove(entry->path(), ec)) {
            ++contents.partial_files_removed;
        }
    }
    return contents;
}

OpticalFlowSaver::Tally OpticalFlowSaver::tally() const {
    std::lock_guard lock(tally_mutex);
    return counts;
}

void OpticalFlowSaver::on_thread_start() {
    const size_t count = at_least_one(hardware_threads());
    writers.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        write_queue.writer_joined();
        try {
            writers.emplace_back(&OpticalFlowSaver::writer_loop, this);
        } catch (...) {
            write_queue.writer_left();
            throw;
        }
    }
}

uint64_t OpticalFlowSaver::process(const std::shared_ptr<OpticalFlowImage>& frame) {
    write_queue.push(frame);
    return 0;
}

void OpticalFlowSaver::on_thread_exit() {
    stop_writers();
}

void OpticalFlowSaver::stop_writers() {
    // The stop markers queue behind the frames already waiting, so every accepted frame is
    // written first.
    for (size_t i = 0; i < writers.size(); ++i) write_queue.push(nullptr);
    for (std::thread& writer : writers) writer.join();
    writers.clear();
}

void OpticalFlowSaver::writer_loop() {
    bool context_current = false;
    while (true) {
        std::shared_ptr<OpticalFlowImage> frame = write_queue.pop();
        if (!frame) break;
        try {
            if (!context_current) {
                CHECK_CU(cuCtxSetCurrent(context));
                context_current = true;
            }
            const auto started = PerformanceMonitor::Clock::now();
            save(*frame);
            file_monitor.record_sample(1, std::chrono::duration<double>(PerformanceMonitor::Clock::now() - started).count());
            std::lock_guard lock(tally_mutex);
            ++counts.frames;
        } catch (const std::exception& error) {
            record_failure(frame->frame_number, error.what());
        } catch (...) {
            record_failure(frame->frame_number, "unknown error");
        }
        // Releasing the frame may free its device memory, here, under the same context.
        frame.reset();
    }
    write_queue.writer_left();
}

void OpticalFlowSaver::record_failure(uint64_t frame_number, const std::string& reason) {
    LogLine() << "OpticalFlowSaver: frame " << frame_number << " not saved: " << reason;
    std::lock_guard lock(tally_mutex);
    ++counts.frames;
    if (counts.not_saved++ == 0) counts.first_failure = "frame " + std::to_string(frame_number) + ": " + reason;
}

void OpticalFlowSaver::save(const OpticalFlowImage& frame) {
    const OpticalFlowSaverSettings current = settings->snapshot();
    if (current.output_directory.empty())
        throw std::runtime_error("no output directory set, nothing written");
    const std::string path = file_name(current.output_directory, frame.frame_number);
    // Written under a temporary name and renamed into place only once matio has closed it
    // without error: a flow_N.mat file is always complete, also when the disk fills up or
    // the process ends while it writes. A failed file is removed.
    std::string partial;
    try {
        partial = create_partial_file(current.output_directory, frame.frame_number);
        write_file(frame, current, partial);
        if (std::rename(partial.c_str(), path.c_str()) != 0)
            throw std::runtime_error(with_reason("cannot rename the finished file into place", errno));
    } catch (const std::exception& error) {
        if (!partial.empty()) std::remove(partial.c_str());
        throw std::runtime_error("failed to write " + path + ": " + error.what());
    }
}

void OpticalFlowSaver::write_file(const OpticalFlowImage& frame, const OpticalFlowSaverSettings& settings,
                                  const std::string& path) {
    MatFile file(create_mat_file(path));
    if (!file) throw std::runtime_error(with_reason("Failed to open mat file: " + path, errno));

    {
        size_t dims[1] = {1};
        uint64_t frame_number = frame.frame_number;
        MatVar variable(Mat_VarCreate("image_number", MAT_C_UINT64, MAT_T_UINT64, 1, dims, &frame_number, 0));
        if (!variable) throw std::runtime_error("Failed to create matvar for image_number");
        write_or_throw(file.get(), variable.get(), MAT_COMPRESSION_NONE, "image_number");
    }

    const matio_compression compression = settings.compression ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE;
    const bool own_vectors = !frame.vecs_reused;

    if (settings.save_processed_vecs && own_vectors && frame.processed_vecs)
        write_half_vectors(file.get(), "processed_vecs", CudaImageRef(frame.processed_vecs), compression);

    if (settings.save_raw_vecs && own_vectors && frame.raw_vecs) {
        const CudaImageRef raw = frame.raw_vecs->image_ref();
        switch (raw.format.pixel_format) {
        case PixelFormat::S16x2:
            write_raw_vectors(file.get(), "raw_vecs", raw, compression);
            break;
        case PixelFormat::F16x2:
            write_half_vectors(file.get(), "raw_vecs", raw, compression);
            break;
        default:
            throw std::runtime_error("unknown raw vecs pixel format " + pixel_format_name(raw.format.pixel_format));
        }
    }

    if (settings.save_processed_images && frame.processed_image)
        write_particle_image(file.get(), "processed_image", CudaImageRef(frame.processed_image), compression);

    if (settings.save_raw_images && frame.raw_image)
        write_particle_image(file.get(), "raw_image", CudaImageRef(frame.raw_image), compression);

    if (settings.save_vorticity && own_vectors && frame.processed_vecs) write_vorticity(file.get(), frame, compression);

    matio_or_throw([&] { return Mat_Close(file.release()); }, "Failed to close mat file: " + path);
}
