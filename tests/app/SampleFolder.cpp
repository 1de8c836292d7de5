/*
 * Renders particle images of a uniform shift into a fresh directory under /tmp and saves them as
 * img0.png, img1.png and so on. The destructor deletes the directory with its contents, including
 * results written to output().
 */
#include "SampleFolder.h"

#include <FreeImage.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "synthetic/ParticleImageGenerator.h"
#include "synthetic/UniformShift.h"

SampleFolder::SampleFolder(unsigned frames, unsigned width, unsigned height, synthetic::Vec2 shift) {
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/morvalen-app-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    synthetic::ParticleParameters parameters;
    // A fixed seed keeps the particle pattern the same from run to run.
    parameters.seed = 7;
    const synthetic::ParticleImageGenerator generator(std::make_shared<synthetic::UniformShift>(shift), parameters,
                                                      width, height);
    for (unsigned k = 0; k < frames; ++k) {
        const auto pixels = generator.render(k);
        FIBITMAP* bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8);
        // FreeImage stores rows bottom-up.
        for (unsigned y = 0; y < height; ++y)
            std::memcpy(FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y)), pixels.data() + y * width,
                        width);
        const std::string name = (folder / ("img" + std::to_string(k) + ".png")).string();
        const bool saved = FreeImage_Save(FIF_PNG, bitmap, name.c_str(), 0);
        // Freed before the result is checked, so a failed save does not leak the bitmap.
        FreeImage_Unload(bitmap);
        if (!saved)
            throw std::runtime_error("could not write " + name);
    }
}

SampleFolder::~SampleFolder() {
    // The error_code overload reports failure without throwing, as a destructor must not throw.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
