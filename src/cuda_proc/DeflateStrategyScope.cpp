#include "cuda_proc/DeflateStrategyScope.h"

#include <zlib.h>

namespace {

thread_local int thread_strategy = Z_DEFAULT_STRATEGY;
thread_local int thread_level = Z_DEFAULT_COMPRESSION;

// zlib's deflateInit() is deflateInit2() with these values.
constexpr int default_memory_level = 8;

}  // namespace

DeflateStrategyScope::DeflateStrategyScope(int strategy, int level)
    : previous(thread_strategy), previous_level(thread_level) {
    thread_strategy = strategy;
    thread_level = level;
}

DeflateStrategyScope::~DeflateStrategyScope() {
    thread_strategy = previous;
    thread_level = previous_level;
}

int DeflateStrategyScope::current() {
    return thread_strategy;
}

int DeflateStrategyScope::current_level() {
    return thread_level;
}

// Takes the place of zlib's own for every caller in the process (matio among them); outside a
// scope it does exactly what zlib's does.
extern "C" int deflateInit_(z_streamp stream, int level, const char* version, int stream_size) {
    const int chosen_level = thread_level == Z_DEFAULT_COMPRESSION ? level : thread_level;
    return deflateInit2_(stream, chosen_level, Z_DEFLATED, MAX_WBITS, default_memory_level, thread_strategy, version,
                         stream_size);
}
