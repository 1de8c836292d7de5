#include "cuda_proc/DeflateStrategyScope.h"

#include <zlib.h>

namespace {

thread_local int thread_strategy = Z_DEFAULT_STRATEGY;

// zlib's deflateInit() is deflateInit2() with these values.
constexpr int default_memory_level = 8;

}  // namespace

DeflateStrategyScope::DeflateStrategyScope(int strategy) : previous(thread_strategy) {
    thread_strategy = strategy;
}

DeflateStrategyScope::~DeflateStrategyScope() {
    thread_strategy = previous;
}

int DeflateStrategyScope::current() {
    return thread_strategy;
}

// Takes the place of zlib's own for every caller in the process (matio among them); outside a
// scope it does exactly what zlib's does.
extern "C" int deflateInit_(z_streamp stream, int level, const char* version, int stream_size) {
    return deflateInit2_(stream, level, Z_DEFLATED, MAX_WBITS, default_memory_level, thread_strategy, version,
                         stream_size);
}
