#pragma once

#include <zlib.h>

// matio compresses every variable through zlib's deflateInit() at the default level and has no
// setting for it. Particle images are close to noise for the string matching of the default
// level: Huffman coding alone makes them smaller (74.5 % of the bytes against 77.4 %) in a
// third of the time. The program therefore provides deflateInit() itself, exported from the
// executable, so the library's calls reach it: it starts the stream as zlib's would, with the
// strategy and level of the scope open on the calling thread, if any.
class DeflateStrategyScope {
public:
    // zlib strategy (Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED, Z_DEFAULT_STRATEGY) and level (0 to 9;
    // Z_DEFAULT_COMPRESSION keeps the caller's) for the deflate streams this thread starts
    // until the scope ends.
    explicit DeflateStrategyScope(int strategy, int level = Z_DEFAULT_COMPRESSION);
    ~DeflateStrategyScope();
    DeflateStrategyScope(const DeflateStrategyScope&) = delete;
    DeflateStrategyScope& operator=(const DeflateStrategyScope&) = delete;

    // The strategy in force on this thread: the innermost scope's, else Z_DEFAULT_STRATEGY.
    static int current();
    // The level in force on this thread: the innermost scope's, else Z_DEFAULT_COMPRESSION.
    static int current_level();

private:
    int previous;
    int previous_level;
};
