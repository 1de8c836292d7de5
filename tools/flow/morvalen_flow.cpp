// morvalen-flow: computes the flow from an input image towards a reference image with the
// optical-flow library (NvOFCuda), writes the raw vectors and reports the time per run.

#include <FreeImage.h>
#include <cuda.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "NvOFCuda.h"

namespace {

struct Grey {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> pixels;  // dense, top row first
};

// Returns the image as dense 8-bit grey, or throws with the path in the message, so callers never
// get an empty result for an unreadable file.
Grey load(const std::string& path) {
  const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  if (fif == FIF_UNKNOWN) throw std::runtime_error("unknown image format: " + path);
  FIBITMAP* dib = FreeImage_Load(fif, path.c_str(), 0);
  if (!dib) throw std::runtime_error("cannot read " + path);
  // 16-bit grey keeps its top byte; everything else goes through FreeImage's grey conversion.
  FIBITMAP* grey = FreeImage_GetImageType(dib) == FIT_UINT16 ? FreeImage_ConvertToStandardType(dib, FALSE)
                                                             : FreeImage_ConvertToGreyscale(dib);
  // The conversion made a separate bitmap, so the source is released before the null check and
  // isn't leaked when the conversion fails.
  FreeImage_Unload(dib);
  if (!grey) throw std::runtime_error("cannot convert " + path + " to 8-bit grey");
  Grey g;
  g.width = FreeImage_GetWidth(grey);
  g.height = FreeImage_GetHeight(grey);
  g.pixels.resize(static_cast<std::size_t>(g.width) * g.height);
  for (unsigned y = 0; y < g.height; ++y)
    std::memcpy(g.pixels.data() + static_cast<std::size_t>(y) * g.width,
                FreeImage_GetScanLine(grey, static_cast<int>(g.height - 1 - y)), g.width);
  FreeImage_Unload(grey);
  return g;
}

// Turns a CUDA error code into an exception, so that main reports every failure in one place; what
// names the call that failed.
void check(CUresult r, const char* what) {
  if (r != CUDA_SUCCESS) throw std::runtime_error(std::string(what) + " failed");
}

// Median milliseconds of `repeat` runs of Execute on already uploaded buffers.
double time_runs(NvOF& of, NvOFBuffer* a, NvOFBuffer* b, NvOFBuffer* out, unsigned repeat) {
  // repeat must be at least 1, or there is no element to return; the command line restricts it to
  // 1 to 1000.
  std::vector<double> ms;
  for (unsigned i = 0; i < repeat; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    of.Execute(a, b, out);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // For an even count this is the upper of the two middle values: with 4 runs, ms[2], the third
  // smallest.
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, reference, out, level = "medium";
  unsigned grid = 4, repeat = 1;
  bool stacked = false;
  CLI::App app{"Optical flow of an image pair through the host optical-flow library"};
  app.add_option("--input", input, "input frame (the earlier image)")->required()->check(CLI::ExistingFile);
  app.add_option("--reference", reference, "reference frame (the later image)")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("--out", out, "raw vectors: int16 x then y per cell, row by row, 32 = one pixel");
  app.add_option("--grid", grid, "output grid size")
      ->check(CLI::IsMember({1u, 2u, 4u}))
      ->capture_default_str();
  app.add_option("--level", level, "performance level")
      ->check(CLI::IsMember({"slow", "medium", "fast"}))
      ->capture_default_str();
  app.add_option("--repeat", repeat, "timed runs; the median is reported")
      ->check(CLI::Range(1u, 1000u))
      ->capture_default_str();
  app.add_flag("--stacked", stacked,
               "also time the stacked pair (input over reference against reference over input)");
  // On a parse error or a help request this macro returns from main, so nothing below runs with
  // unchecked options.
  CLI11_PARSE(app, argc, argv);

  try {
    FreeImage_Initialise();
    const Grey a = load(input), b = load(reference);
    // Both uploads go to buffers created from a's size, so a b of another size would not fit them.
    if (a.width != b.width || a.height != b.height) throw std::runtime_error("the two images differ in size");
    // The keys must stay the same as the names --level accepts; otherwise levels.at throws for a
    // level that passed the option check.
    const std::map<std::string, NV_OF_PERF_LEVEL> levels = {{"slow", NV_OF_PERF_LEVEL_SLOW},
                                                            {"medium", NV_OF_PERF_LEVEL_MEDIUM},
                                                            {"fast", NV_OF_PERF_LEVEL_FAST}};
    check(cuInit(0), "cuInit");
    CUdevice device = 0;
    check(cuDeviceGet(&device, 0), "cuDeviceGet");
    CUcontext context = nullptr;
    check(cuCtxCreate(&context, nullptr, 0, device), "cuCtxCreate");

    nlohmann::json report = {{"width", a.width}, {"height", a.height}, {"grid", grid}, {"level", level}};
    {
      // The enclosing block makes the flow object and its buffers go away before cuCtxDestroy, as
      // they depend on the context. The stacked run has its own block for the same reason.
      NvOFObj of = NvOFCuda::Create(context, a.width, a.height, NV_OF_BUFFER_FORMAT_GRAYSCALE8,
                                    NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR, NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR,
                                    NV_OF_MODE_OPTICALFLOW, levels.at(level), nullptr, nullptr);
      // The grid is set before the buffers are created, because the size of the output buffer
      // depends on it.
      of->Init(grid);
      auto in = of->CreateBuffers(NV_OF_BUFFER_USAGE_INPUT, 2);
      auto vecs = of->CreateBuffers(NV_OF_BUFFER_USAGE_OUTPUT, 1);
      // Buffer 0 is the input and buffer 1 the reference, and time_runs hands them to Execute in
      // that order; swapping them would give the flow in the opposite direction. Uploading here
      // keeps the transfer out of the measured time.
      in[0]->UploadData(a.pixels.data());
      in[1]->UploadData(b.pixels.data());
      report["ms_pair"] = time_runs(*of, in[0].get(), in[1].get(), vecs[0].get(), repeat);
      report["columns"] = vecs[0]->getWidth();
      report["rows"] = vecs[0]->getHeight();
      if (!out.empty()) {
        // The cell counts come from the output buffer itself, so the file and the reported columns
        // and rows agree for any grid. The vectors are those of the last timed run.
        std::vector<NV_OF_FLOW_VECTOR> field(static_cast<std::size_t>(vecs[0]->getWidth()) *
                                             vecs[0]->getHeight());
        vecs[0]->DownloadData(field.data());
        std::ofstream f(out, std::ios::binary);
        f.write(reinterpret_cast<const char*>(field.data()),
                static_cast<std::streamsize>(field.size() * sizeof(field[0])));
        // This also catches a file that could not be opened, since writing to such a stream leaves
        // it failed.
        if (!f) throw std::runtime_error("cannot write " + out);
      }
    }
    if (stacked) {
      // One call on a double-height image covers both directions: the upper half compares input
      // with reference, the lower half reference with input. A 1024 x 1024 pair becomes 1024 x
      // 2048. Only the time is kept; the vectors are not downloaded.
      NvOFObj of = NvOFCuda::Create(context, a.width, 2 * a.height, NV_OF_BUFFER_FORMAT_GRAYSCALE8,
                                    NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR, NV_OF_CUDA_BUFFER_TYPE_CUDEVICEPTR,
                                    NV_OF_MODE_OPTICALFLOW, levels.at(level), nullptr, nullptr);
      of->Init(grid);
      auto in = of->CreateBuffers(NV_OF_BUFFER_USAGE_INPUT, 2);
      auto vecs = of->CreateBuffers(NV_OF_BUFFER_USAGE_OUTPUT, 1);
      std::vector<uint8_t> ab(a.pixels), ba(b.pixels);
      // Rows are dense and run from the top, so appending one image's bytes puts it directly below
      // the other.
      ab.insert(ab.end(), b.pixels.begin(), b.pixels.end());
      ba.insert(ba.end(), a.pixels.begin(), a.pixels.end());
      in[0]->UploadData(ab.data());
      in[1]->UploadData(ba.data());
      report["ms_stacked"] = time_runs(*of, in[0].get(), in[1].get(), vecs[0].get(), repeat);
    }
    cuCtxDestroy(context);
    FreeImage_DeInitialise();
    // The report is printed only after every step has succeeded, so a failed run leaves no partial
    // JSON on standard output.
    std::cout << report.dump() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "morvalen-flow: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
