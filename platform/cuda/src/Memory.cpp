// Host platform: device and pinned memory as separate host allocations kept in a registry,
// and the checked copies and memsets between them.
#include <sys/mman.h>

#include <cuda_runtime_api.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <iterator>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "State.h"
#include "host_platform/Control.h"

namespace host_platform {
namespace {

enum class Kind { Device, Pinned };

struct Allocation {
  size_t size;
  Kind kind;
  CUcontext context;  // owner of device memory; unused for pinned memory
};

// Blocks of image size and more are mapped pages of their own, as device memory is not part
// of the process heap: from the heap, a frame's buffers freed on one thread (a saver's
// writer) and allocated on another stay in the first thread's arena, and the resident size
// grows with the threads far beyond what is in use (glibc also raises its own mapping
// threshold to the largest block freed). AddressSanitizer builds keep every block in the
// heap, where it sees each overrun.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kMappedFrom = SIZE_MAX;
#else
constexpr size_t kMappedFrom = 256 * 1024;
#endif

// Freed mapped blocks, kept for the next allocation of the same size (a running chain frees
// and allocates the same few image sizes every frame). Unmapping costs every core that ran
// one of the process's threads a TLB flush, and a new mapping a page fault per page on first
// use; a reused block costs neither. At most kCachedBytes are kept, the most recently freed
// first; like device memory, a reused block holds whatever it held before.
constexpr size_t kCachedBytes = 64u << 20;

class MappedBlockCache {
 public:
  void* take(size_t size) {
    std::lock_guard lock(mutex_);
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
      if (it->second == size) {
        void* p = it->first;
        blocks_.erase(std::next(it).base());
        bytes_ -= size;
        return p;
      }
    }
    return nullptr;
  }

  // False when the block does not fit; the caller unmaps it.
  bool keep(void* p, size_t size) {
    std::lock_guard lock(mutex_);
    if (size > kCachedBytes) return false;
    // Room is made by dropping the oldest blocks.
    while (bytes_ + size > kCachedBytes) {
      munmap(blocks_.front().first, blocks_.front().second);
      bytes_ -= blocks_.front().second;
      blocks_.erase(blocks_.begin());
    }
    blocks_.emplace_back(p, size);
    bytes_ += size;
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<void*, size_t>> blocks_;  // oldest first
  size_t bytes_ = 0;
};

MappedBlockCache& mapped_block_cache() {
  static auto* c = new MappedBlockCache();  // used by frees from static destructors too
  return *c;
}

void* obtain(size_t size, size_t alignment) {
  if (size >= kMappedFrom) {
    if (void* p = mapped_block_cache().take(size)) return p;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  void* p = nullptr;
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void give_back(void* p, size_t size) {
  if (size >= kMappedFrom) {
    if (!mapped_block_cache().keep(p, size)) munmap(p, size);
  } else {
    std::free(p);
  }
}

struct Registry {
  std::shared_mutex mutex;
  std::map<uintptr_t, Allocation> blocks;
  size_t device_bytes = 0;
};

Registry& registry() {
  static auto* r = new Registry();  // outlives every static destructor that may free memory
  return *r;
}

std::atomic<size_t>& memory_limit() {
  static std::atomic<size_t> limit = [] {
    size_t mb = 8192;
    if (const char* env = std::getenv("MORVALEN_DEVICE_MEMORY_MB")) mb = std::strtoull(env, nullptr, 10);
    return mb << 20;
  }();
  return limit;
}

// The allocation containing address p, or nullptr. Caller holds the registry lock.
const std::pair<const uintptr_t, Allocation>* find_block(Registry& r, const void* p) {
  auto a = reinterpret_cast<uintptr_t>(p);
  auto it = r.blocks.upper_bound(a);
  if (it == r.blocks.begin()) return nullptr;
  --it;
  if (a >= it->first + it->second.size) return nullptr;
  return &*it;
}

// How a copy or memset may touch [p, p + len): the side must be device memory of the
// current context, or host memory (pageable, or inside one pinned block).
enum class Side { Device, Host };

struct RangeInfo {
  bool pinned = false;
};

cudaError_t check_range(Side side, const void* p, size_t len, RangeInfo* info = nullptr) {
  if (p == nullptr) return cudaErrorInvalidValue;
  Registry& r = registry();
  std::shared_lock lock(r.mutex);
  const auto* block = find_block(r, p);
  const auto a = reinterpret_cast<uintptr_t>(p);
  if (side == Side::Device) {
    if (!block || block->second.kind != Kind::Device) return cudaErrorInvalidValue;
    if (a + len > block->first + block->second.size) return cudaErrorInvalidValue;
    if (block->second.context != runtime_context()) return cudaErrorInvalidValue;
    return cudaSuccess;
  }
  if (block) {
    if (block->second.kind == Kind::Device) return cudaErrorInvalidValue;
    if (a + len > block->first + block->second.size) return cudaErrorInvalidValue;
    if (info) info->pinned = true;
    return cudaSuccess;
  }
  // Pageable memory: it must not run into a registered block either.
  auto next = r.blocks.upper_bound(a);
  if (next != r.blocks.end() && next->first < a + len) return cudaErrorInvalidValue;
  return cudaSuccess;
}

bool is_device_pointer(const void* p) {
  Registry& r = registry();
  std::shared_lock lock(r.mutex);
  const auto* block = find_block(r, p);
  return block && block->second.kind == Kind::Device;
}

cudaError_t sides_for(cudaMemcpyKind kind, const void* dst, const void* src, Side& dst_side, Side& src_side) {
  switch (kind) {
    case cudaMemcpyHostToHost: dst_side = Side::Host; src_side = Side::Host; return cudaSuccess;
    case cudaMemcpyHostToDevice: dst_side = Side::Device; src_side = Side::Host; return cudaSuccess;
    case cudaMemcpyDeviceToHost: dst_side = Side::Host; src_side = Side::Device; return cudaSuccess;
    case cudaMemcpyDeviceToDevice: dst_side = Side::Device; src_side = Side::Device; return cudaSuccess;
    case cudaMemcpyDefault:
      dst_side = is_device_pointer(dst) ? Side::Device : Side::Host;
      src_side = is_device_pointer(src) ? Side::Device : Side::Host;
      return cudaSuccess;
  }
  return cudaErrorInvalidMemcpyDirection;
}

cudaError_t allocate(void** ptr, size_t size, Kind kind) {
  if (ptr == nullptr) return cudaErrorInvalidValue;
  *ptr = nullptr;
  if (size == 0) return cudaSuccess;
  Registry& r = registry();
  CUcontext ctx = kind == Kind::Device ? runtime_context() : nullptr;
  {
    std::unique_lock lock(r.mutex);
    if (kind == Kind::Device) {
      if (size > memory_limit().load() || r.device_bytes + size > memory_limit().load()) {
        return cudaErrorMemoryAllocation;
      }
      r.device_bytes += size;
    }
  }
  // Exactly `size` bytes in a block of its own (page-aligned when mapped).
  void* const p = obtain(size, kind == Kind::Device ? 256 : 64);
  if (p == nullptr) {
    std::unique_lock lock(r.mutex);
    if (kind == Kind::Device) r.device_bytes -= size;
    return cudaErrorMemoryAllocation;
  }
  std::unique_lock lock(r.mutex);
  r.blocks[reinterpret_cast<uintptr_t>(p)] = Allocation{size, kind, ctx};
  *ptr = p;
  return cudaSuccess;
}

// Removes the block starting exactly at p from the registry and sets `size` to its size; the
// memory itself is given back by the caller (at once, or in stream order).
cudaError_t unregister(void* p, Kind kind, size_t& size) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  auto it = r.blocks.find(reinterpret_cast<uintptr_t>(p));
  if (it == r.blocks.end() || it->second.kind != kind) return cudaErrorInvalidValue;
  if (kind == Kind::Device) {
    // runtime_context() may create the thread's primary binding; take it before comparing.
    lock.unlock();
    CUcontext ctx = runtime_context();
    lock.lock();
    it = r.blocks.find(reinterpret_cast<uintptr_t>(p));
    if (it == r.blocks.end() || it->second.kind != kind) return cudaErrorInvalidValue;
    if (it->second.context != ctx) return cudaErrorInvalidValue;
    r.device_bytes -= it->second.size;
  }
  size = it->second.size;
  r.blocks.erase(it);
  return cudaSuccess;
}

// A deferred copy must not read pageable host memory after the call returns (the caller
// may reuse it at once, as the runtime stages such copies): take a private copy.
std::shared_ptr<std::vector<unsigned char>> stage_2d(const void* src, size_t spitch, size_t width, size_t height) {
  auto buf = std::make_shared<std::vector<unsigned char>>(width * height);
  for (size_t y = 0; y < height; ++y) {
    std::memcpy(buf->data() + y * width, static_cast<const unsigned char*>(src) + y * spitch, width);
  }
  return buf;
}

cudaError_t copy_2d(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width, size_t height,
                    cudaMemcpyKind kind, cudaStream_t stream_handle, bool synchronous) {
  if (width == 0 || height == 0) return cudaSuccess;
  if (width > dpitch || width > spitch) return cudaErrorInvalidPitchValue;
  Side dst_side, src_side;
  if (cudaError_t e = sides_for(kind, dst, src, dst_side, src_side); e != cudaSuccess) return e;
  const size_t dst_span = dpitch * (height - 1) + width;
  const size_t src_span = spitch * (height - 1) + width;
  RangeInfo dst_info, src_info;
  if (cudaError_t e = check_range(dst_side, dst, dst_span, &dst_info); e != cudaSuccess) return e;
  if (cudaError_t e = check_range(src_side, src, src_span, &src_info); e != cudaSuccess) return e;
  Stream* stream = resolve_stream(synchronous ? cudaStreamLegacy : stream_handle);
  if (!stream) return cudaErrorInvalidResourceHandle;

  auto run = [=](const void* from, size_t from_pitch) {
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(from);
    if (dpitch == width && from_pitch == width) {
      std::memmove(d, s, width * height);
    } else {
      for (size_t y = 0; y < height; ++y) std::memmove(d + y * dpitch, s + y * from_pitch, width);
    }
  };
  if (!deferred_execution()) {
    submit(stream, [&] { run(src, spitch); });
    return cudaSuccess;
  }
  const bool pageable_src = src_side == Side::Host && !src_info.pinned;
  const bool pageable_dst = dst_side == Side::Host && !dst_info.pinned;
  uint64_t seq;
  if (pageable_src) {
    auto staged = stage_2d(src, spitch, width, height);
    seq = submit(stream, [=] { run(staged->data(), width); });
  } else {
    seq = submit(stream, [=] { run(src, spitch); });
  }
  // Copies into pageable memory, and every synchronous copy, are complete on return.
  if (synchronous || pageable_dst) drain(stream, seq);
  return cudaSuccess;
}

cudaError_t set_2d(void* dst, size_t pitch, int value, size_t width, size_t height, cudaStream_t stream_handle,
                   bool synchronous) {
  if (width == 0 || height == 0) return cudaSuccess;
  if (width > pitch) return cudaErrorInvalidPitchValue;
  if (cudaError_t e = check_range(Side::Device, dst, pitch * (height - 1) + width); e != cudaSuccess) return e;
  Stream* stream = resolve_stream(synchronous ? cudaStreamLegacy : stream_handle);
  if (!stream) return cudaErrorInvalidResourceHandle;
  auto op = [=] {
    auto* d = static_cast<unsigned char*>(dst);
    if (pitch == width) {
      std::memset(d, value, width * height);
    } else {
      for (size_t y = 0; y < height; ++y) std::memset(d + y * pitch, value, width);
    }
  };
  uint64_t seq = submit(stream, op);
  if (synchronous) drain(stream, seq);
  return cudaSuccess;
}

}  // namespace

void set_device_memory_size(size_t bytes) { memory_limit() = bytes; }
size_t device_memory_size() { return memory_limit().load(); }
size_t device_memory_in_use() {
  Registry& r = registry();
  std::shared_lock lock(r.mutex);
  return r.device_bytes;
}

void release_context_memory(CUcontext ctx) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  for (auto it = r.blocks.begin(); it != r.blocks.end();) {
    if (it->second.kind == Kind::Device && it->second.context == ctx) {
      r.device_bytes -= it->second.size;
      give_back(reinterpret_cast<void*>(it->first), it->second.size);
      it = r.blocks.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace host_platform

using namespace host_platform;

extern "C" {

cudaError_t cudaMalloc(void** dev_ptr, size_t size) { return set_error(allocate(dev_ptr, size, Kind::Device)); }

cudaError_t cudaMallocPitch(void** dev_ptr, size_t* pitch, size_t width, size_t height) {
  if (!pitch) return set_error(cudaErrorInvalidValue);
  *pitch = (width + 255) / 256 * 256;
  return set_error(allocate(dev_ptr, *pitch * height, Kind::Device));
}

cudaError_t cudaMallocAsync(void** dev_ptr, size_t size, cudaStream_t stream) {
  if (!resolve_stream(stream)) return set_error(cudaErrorInvalidResourceHandle);
  return set_error(allocate(dev_ptr, size, Kind::Device));
}

cudaError_t cudaFree(void* dev_ptr) {
  if (dev_ptr == nullptr) return cudaSuccess;
  drain_all();  // cudaFree synchronises the device
  size_t size = 0;
  if (cudaError_t e = unregister(dev_ptr, Kind::Device, size); e != cudaSuccess) return set_error(e);
  give_back(dev_ptr, size);
  return cudaSuccess;
}

cudaError_t cudaFreeAsync(void* dev_ptr, cudaStream_t stream_handle) {
  Stream* stream = resolve_stream(stream_handle);
  if (!stream) return set_error(cudaErrorInvalidResourceHandle);
  if (dev_ptr == nullptr) return cudaSuccess;
  size_t size = 0;
  if (cudaError_t e = unregister(dev_ptr, Kind::Device, size); e != cudaSuccess) return set_error(e);
  // Later calls see the pointer as freed at once; the memory goes when the stream reaches it.
  submit(stream, [dev_ptr, size] { give_back(dev_ptr, size); });
  return cudaSuccess;
}

cudaError_t cudaMallocHost(void** ptr, size_t size) { return set_error(allocate(ptr, size, Kind::Pinned)); }

cudaError_t cudaHostAlloc(void** ptr, size_t size, unsigned int flags) {
  if (flags > 0xf) return set_error(cudaErrorInvalidValue);
  return set_error(allocate(ptr, size, Kind::Pinned));
}

cudaError_t cudaFreeHost(void* ptr) {
  if (ptr == nullptr) return cudaSuccess;
  drain_all();
  size_t size = 0;
  if (cudaError_t e = unregister(ptr, Kind::Pinned, size); e != cudaSuccess) return set_error(e);
  give_back(ptr, size);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind) {
  return set_error(copy_2d(dst, count, src, count, count, 1, kind, cudaStreamLegacy, true));
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind, cudaStream_t stream) {
  return set_error(copy_2d(dst, count, src, count, count, 1, kind, stream, false));
}

cudaError_t cudaMemcpy2D(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width, size_t height,
                         enum cudaMemcpyKind kind) {
  return set_error(copy_2d(dst, dpitch, src, spitch, width, height, kind, cudaStreamLegacy, true));
}

cudaError_t cudaMemcpy2DAsync(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width,
                              size_t height, enum cudaMemcpyKind kind, cudaStream_t stream) {
  return set_error(copy_2d(dst, dpitch, src, spitch, width, height, kind, stream, false));
}

cudaError_t cudaMemset(void* dev_ptr, int value, size_t count) {
  return set_error(set_2d(dev_ptr, count, value, count, 1, cudaStreamLegacy, true));
}

cudaError_t cudaMemsetAsync(void* dev_ptr, int value, size_t count, cudaStream_t stream) {
  return set_error(set_2d(dev_ptr, count, value, count, 1, stream, false));
}

cudaError_t cudaMemset2D(void* dev_ptr, size_t pitch, int value, size_t width, size_t height) {
  return set_error(set_2d(dev_ptr, pitch, value, width, height, cudaStreamLegacy, true));
}

cudaError_t cudaMemset2DAsync(void* dev_ptr, size_t pitch, int value, size_t width, size_t height,
                              cudaStream_t stream) {
  return set_error(set_2d(dev_ptr, pitch, value, width, height, stream, false));
}

}  // extern "C"

namespace host_platform {

bool is_device_range(const void* p, size_t bytes) { return check_range(Side::Device, p, bytes) == cudaSuccess; }

}  // namespace host_platform
