// morvalen-synth: a numbered sequence of synthetic particle images (PNG or TIFF) moved by an
// analytic flow, with a JSON description of the flow and the exact displacements on a grid.

#include <FreeImage.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "SequenceOptions.h"
#include "synthetic/ParticleImageGenerator.h"

namespace {

// Pads with zeros up to digits and never shortens: 7 with 4 digits gives 0007. The suffix matters
// beyond the name, since write_image picks the file format from it.
std::string file_name(const SequenceOptions& o, unsigned number, unsigned digits) {
  std::string n = std::to_string(number);
  if (n.size() < digits) n.insert(0, digits - n.size(), '0');
  return o.prefix + n + (o.format == "tiff" ? ".tif" : ".png");
}

// Renders frame k and saves it, as 16-bit grey or as 8 bits with a palette, depending on the
// generator's bit depth.
void write_image(const synthetic::ParticleImageGenerator& gen, std::uint64_t k, const std::string& path) {
  const unsigned w = gen.width(), h = gen.height();
  const bool wide = gen.parameters().bit_depth == 16;
  FIBITMAP* dib = wide ? FreeImage_AllocateT(FIT_UINT16, w, h, 16) : FreeImage_Allocate(w, h, 8);
  if (!dib)
    throw std::runtime_error("cannot allocate an image of " + std::to_string(w) + "x" + std::to_string(h));
  // Pixels of an 8-bit bitmap are palette indices; this ramp maps index v to grey v, so that the
  // stored bytes are read as intensities.
  if (!wide) {
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    for (int i = 0; i < 256; ++i)
      palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  }
  const std::vector<std::uint8_t> pixels = gen.render(k);
  // This is the step between rows in the rendered data only. FreeImage may pad its own rows, so
  // the destination is looked up for each row.
  const std::size_t row = static_cast<std::size_t>(w) * gen.bytes_per_pixel();
  // FreeImage keeps the bottom row first.
  for (unsigned y = 0; y < h; ++y)
    std::memcpy(FreeImage_GetScanLine(dib, static_cast<int>(h - 1 - y)), pixels.data() + y * row, row);
  // The comparison is exact, so any path that doesn't end in lower-case .tif is saved as PNG.
  const FREE_IMAGE_FORMAT fif = path.ends_with(".tif") ? FIF_TIFF : FIF_PNG;
  const bool ok = FreeImage_Save(fif, dib, path.c_str(), fif == FIF_TIFF ? TIFF_NONE : PNG_DEFAULT);
  // The bitmap is released before the result is checked, so a failed save doesn't leak it.
  FreeImage_Unload(dib);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

// Exact displacement from one frame to the next at the centre of every grid cell, as float32
// x then y, row by row.
void write_truth(const synthetic::ParticleImageGenerator& gen, unsigned grid, const std::string& path) {
  // Rounds up, so a partly covered last cell still gets an entry: a width of 1022 with grid 4
  // gives 256 columns. grid must not be 0; main skips the call in that case.
  const unsigned gw = (gen.width() + grid - 1) / grid, gh = (gen.height() + grid - 1) / grid;
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(gw) * gh * 2);
  for (unsigned y = 0; y < gh; ++y)
    for (unsigned x = 0; x < gw; ++x) {
      // Pixel centres are integers, so with grid 4 the first cell covers pixels 0 to 3 and is
      // sampled at 1.5, the third at 9.5. With grid 1 the sample is the pixel itself. In a partly
      // covered cell the point can lie outside the image.
      const synthetic::Vec2 d =
          gen.displacement({x * grid + 0.5 * (grid - 1.0), y * grid + 0.5 * (grid - 1.0)});
      out.push_back(static_cast<float>(d.x));
      out.push_back(static_cast<float>(d.y));
    }
  std::ofstream f(path, std::ios::binary);
  // The floats are written as they lie in memory, without a header. A reader needs the grid,
  // columns, rows and layout that describe records, so a change here must be made there too.
  f.write(reinterpret_cast<const char*>(out.data()),
          static_cast<std::streamsize>(out.size() * sizeof(float)));
  if (!f) throw std::runtime_error("cannot write " + path);
}

// Builds the JSON that lets a reader interpret the images and the truth file. Flow and particle
// values are taken from the generator, so they are the ones the images were rendered with.
nlohmann::json describe(const SequenceOptions& o, const synthetic::ParticleImageGenerator& gen,
                        const std::vector<std::string>& files, const std::string& truth_file) {
  // Created explicitly as an object, so a flow without parameters is written as {} and not as
  // null.
  nlohmann::json flow_parameters = nlohmann::json::object();
  for (const auto& [name, value] : gen.flow().parameters()) flow_parameters[name] = value;
  const synthetic::ParticleParameters& p = gen.parameters();
  nlohmann::json j = {
      {"generator", "morvalen-synth"},
      {"width", gen.width()},
      {"height", gen.height()},
      {"frames", files.size()},
      {"bit_depth", p.bit_depth},
      {"files", files},
      {"flow", {{"type", gen.flow().name()}, {"parameters", flow_parameters}}},
      {"particles",
       {{"diameter", p.diameter},
        {"density", p.density},
        {"peak", p.peak},
        {"background", p.background},
        {"noise", p.noise},
        {"pair_loss", p.pair_loss},
        {"seed", p.seed}}},
      {"displacement",
       "steady flow: the particle at (x, y) in frame k is at the flow's exact position after one frame in "
       "frame "
       "k + 1; x to the right, y downwards, pixels, pixel centres at integer coordinates"},
  };
  // An empty name means that no truth file was written. That also covers a grid of 0, which would
  // otherwise be a divisor below. Columns and rows must use the same rounding as write_truth.
  if (!truth_file.empty())
    j["truth"] = {{"grid", o.truth_grid},
                  {"file", truth_file},
                  {"columns", (gen.width() + o.truth_grid - 1) / o.truth_grid},
                  {"rows", (gen.height() + o.truth_grid - 1) / o.truth_grid},
                  {"layout", "float32 little-endian, row by row, x then y per cell, at cell centres"}};
  return j;
}

}  // namespace

int main(int argc, char** argv) {
  SequenceOptions o;
  CLI::App app{
      "Writes a numbered sequence of synthetic particle images moved by an analytic flow, with its ground "
      "truth"};
  // The names accepted here must match those make_flow compares against; a name added only here
  // would pass the parser and then throw.
  app.add_option("--flow", o.flow, "uniform, rotation, vortex or shear")
      ->check(CLI::IsMember({"uniform", "rotation", "vortex", "shear"}))
      ->capture_default_str();
  app.add_option("--width", o.width, "image width in pixels")
      ->check(CLI::Range(1u, 16384u))
      ->capture_default_str();
  app.add_option("--height", o.height, "image height in pixels")
      ->check(CLI::Range(1u, 16384u))
      ->capture_default_str();
  app.add_option("--frames", o.frames, "number of images")
      ->check(CLI::Range(1u, 1000000u))
      ->capture_default_str();
  app.add_option("--out", o.out, "output folder (created when missing)")->required();
  app.add_option("--format", o.format, "png or tiff")
      ->check(CLI::IsMember({"png", "tiff"}))
      ->capture_default_str();
  app.add_option("--prefix", o.prefix, "file name before the frame number")->capture_default_str();
  app.add_option("--first-number", o.first_number, "number of the first file")->capture_default_str();
  app.add_option("--truth-grid", o.truth_grid, "cell size of the ground-truth file; 0 writes none")
      ->check(CLI::Range(0u, 64u))
      ->capture_default_str();
  app.add_option("--dx", o.dx, "uniform: shift per frame along x, pixels")->capture_default_str();
  app.add_option("--dy", o.dy, "uniform: shift per frame along y, pixels")->capture_default_str();
  app.add_option("--peak-displacement", o.peak_displacement,
                 "vortex: largest azimuthal displacement per frame, pixels")
      ->capture_default_str();
  // No default is captured, because the stored 0 only means "not given" and would mislead in the
  // help text. The same goes for the NaN centres below.
  app.add_option("--core-radius", o.core_radius,
                 "vortex: core radius, pixels (default: an eighth of the smaller side)");
  app.add_option("--omega", o.omega, "rotation: radians per frame, positive from +x towards +y")
      ->capture_default_str();
  app.add_option("--shear-rate", o.shear_rate, "shear: x displacement per frame per pixel of y")
      ->capture_default_str();
  app.add_option("--centre-x", o.centre_x,
                 "centre of rotation or vortex, shear axis row (default: image centre)");
  app.add_option("--centre-y", o.centre_y);
  app.add_option("--diameter", o.particles.diameter, "particle image diameter at 1/e^2, pixels")
      ->capture_default_str();
  app.add_option("--density", o.particles.density, "particles per pixel")->capture_default_str();
  app.add_option("--peak", o.particles.peak, "particle peak intensity, fraction of full scale")
      ->capture_default_str();
  app.add_option("--background", o.particles.background, "background, fraction of full scale")
      ->capture_default_str();
  app.add_option("--noise", o.particles.noise, "noise standard deviation, fraction of full scale")
      ->capture_default_str();
  // The upper limit stays below 1, a loss the generator is expected to refuse.
  app.add_option("--pair-loss", o.particles.pair_loss, "fraction of particles missing in the next frame")
      ->check(CLI::Range(0.0, 0.99))
      ->capture_default_str();
  app.add_option("--seed", o.particles.seed, "random seed")->capture_default_str();
  app.add_option("--bit-depth", o.particles.bit_depth, "8 or 16")
      ->check(CLI::IsMember({8u, 16u}))
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  try {
    FreeImage_Initialise();
    // The flow and the generator are built before the folder is created, so refused parameters end
    // the run without leaving anything on disk.
    synthetic::ParticleImageGenerator gen(o.make_flow(), o.particles, o.width, o.height);
    std::filesystem::create_directories(o.out);
    const unsigned last = o.first_number + o.frames - 1;
    // The width comes from the largest number, so all names have equal length and sort in frame
    // order. Starting at 9998 with 5 frames, the last is 10002, and the first becomes 09998.
    const unsigned digits = std::max<unsigned>(4, static_cast<unsigned>(std::to_string(last).size()));
    std::vector<std::string> files;
    for (unsigned k = 0; k < o.frames; ++k) {
      // The generator's frame index k starts at 0 whatever the first number is, so --first-number
      // changes names and not images. Names are kept without the folder, so the JSON stays valid
      // when the folder is moved.
      files.push_back(file_name(o, o.first_number + k, digits));
      write_image(gen, k, (std::filesystem::path(o.out) / files.back()).string());
    }
    // Stays empty when the grid is 0, which tells describe to leave out the truth entry.
    std::string truth_file;
    if (o.truth_grid > 0) {
      truth_file = "truth_grid" + std::to_string(o.truth_grid) + ".f32";
      write_truth(gen, o.truth_grid, (std::filesystem::path(o.out) / truth_file).string());
    }
    std::ofstream json(std::filesystem::path(o.out) / "ground_truth.json");
    // Written last, so the files it lists have already been saved; an earlier failure jumps to the
    // handler before this file is opened.
    json << describe(o, gen, files, truth_file).dump(2) << "\n";
    if (!json) throw std::runtime_error("cannot write ground_truth.json");
    FreeImage_DeInitialise();
  } catch (const std::exception& e) {
    std::cerr << "morvalen-synth: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
