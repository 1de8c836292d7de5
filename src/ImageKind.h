#pragma once

#include <string>

#include <FreeImage.h>

// What a decoded image holds, for the decision whether its samples can be read as grey values
// and for telling the user why they cannot.

// 8-bit samples whose palette is the grey ramp (FreeImage reports such files as "minimum is
// black"); any other 8-bit palette maps its indices to colours.
bool is_grey8(FIBITMAP* bitmap);
// 16-bit unsigned grey samples.
bool is_grey16(FIBITMAP* bitmap);

// The kind of image in words, with its article: "an RGB image", "an 8-bit palette image",
// "a grey image with an alpha channel", ... The file is read again only to tell grey+alpha
// PNG files (which FreeImage decodes to RGBA) from colour ones.
std::string image_kind_name(FIBITMAP* bitmap, const std::string& path);
