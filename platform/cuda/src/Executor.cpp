// Host platform: the block executor. A grid's blocks run in parallel on the worker pool;
// inside a block every CUDA thread is a fiber and __syncthreads() switches to the next one,
// so barriers and shared-memory tiles behave as on a GPU.
//
// Most kernels never reach a barrier, so a block starts as one "loop" fiber that runs its
// threads one after the other. Only when thread k reaches a barrier does the block turn
// into one fiber per thread: the loop fiber carries on as thread k, threads k + 1 .. n - 1
// get fibers of their own, each started when its predecessor waits, and from then on each
// fiber that reaches a barrier or ends switches straight to the next one in thread order
// (no trip through a scheduler: two switches per thread and barrier). Threads 0 .. k - 1 have finished by then, which is a
// schedule a GPU may produce too (threads that exit no longer take part in barriers).
//
// Fibers outlive the CUDA threads they run: each worker keeps a pool of them, and a fiber
// whose thread ends goes back to the pool and waits, suspended, for its next thread (of this
// block, a later block or a later launch). Starting a thread therefore costs one switch and
// no context set-up; a thread that ends before its successor has started runs that one
// itself, without switching at all.
//
// The strict mode checks what a GPU would not forgive: when a barrier round completes,
// either no thread of the block took part in it (the block is past its last barrier) or
// every one did; and each block starts with poisoned shared memory.
#include <cxxabi.h>
#include <dlfcn.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "FiberContext.h"
#include "State.h"
#include "host_platform/Control.h"
#include "host_platform/Device.h"
#include "host_platform/KernelLaunch.h"
#include "host_platform/WorkerPool.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define MORVALEN_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define MORVALEN_TSAN 1
#endif

__thread uint3 threadIdx;
__thread uint3 blockIdx;
__thread dim3 blockDim;
__thread dim3 gridDim;

// The bounds of the __shared__ data of all kernels (SharedMemory.ld puts it between them).
__attribute__((section("morvalen_shared.begin"))) __thread char shared_memory_first;
__attribute__((section("morvalen_shared.end"))) __thread char shared_memory_last;

namespace host_platform {
namespace {

bool strict_from_environment() {
  const char* v = std::getenv("MORVALEN_STRICT_KERNELS");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

std::atomic<bool> strict_mode{strict_from_environment()};

#if defined(MORVALEN_ASAN)
constexpr size_t kStackSize = 1024 * 1024;  // instrumented frames are much larger
#else
constexpr size_t kStackSize = 256 * 1024;
#endif
constexpr size_t kGuardSize = 4096;

struct Fiber {
  void* context = nullptr;  // where it resumes, saved when it switches away
  char* base = nullptr;     // lowest usable address of its stack
  size_t size = 0;
  uint3 index{0, 0, 0};  // the CUDA thread it runs (the loop fiber moves on)
  bool loop = false;
#if defined(MORVALEN_ASAN)
  void* fake_stack = nullptr;
#endif
#if defined(MORVALEN_TSAN)
  void* tsan_fiber = nullptr;  // creating ThreadSanitizer fibers is costly: one per fiber, kept
#endif
};

[[noreturn]] void fiber_main();

// The worker's fibers, idle ones waiting for a CUDA thread to run.
class FiberPool {
 public:
  Fiber* get() {
    if (idle_.empty()) return create();
    Fiber* f = idle_.back();
    idle_.pop_back();
    return f;
  }
  void put(Fiber* f) { idle_.push_back(f); }
  ~FiberPool() {
    for ([[maybe_unused]] Fiber* f : all_) {
#if defined(MORVALEN_TSAN)
      __tsan_destroy_fiber(f->tsan_fiber);
#endif
#if defined(MORVALEN_ASAN)
      // The suspended frames leave poison behind; memory mapped here later must not inherit it.
      __asan_unpoison_memory_region(f->base, f->size);
#endif
    }
    for (const auto& [base, size] : chunks_) munmap(base, size);
  }

 private:
  // Stacks are mapped kChunk at a time, their tops kSlot bytes apart. A block switches among
  // hundreds of fibers, each touching a few lines at the top of its stack; tops at a constant
  // distance (measured: about a fifth less per barrier than one mapping per stack), and since
  // kSlot is not a multiple of the page size (it is 7 cache lines more), in different cache
  // sets. Each slot starts with a guard page, so an overflow faults instead of corrupting the
  // neighbour below.
  static constexpr size_t kChunk = 64;
  static constexpr size_t kSlot = kStackSize + 2 * kGuardSize + 64 * 7;

  // Out of line: it maps memory, and only the first blocks of a worker need it.
  [[gnu::noinline, gnu::cold]] Fiber* create() {
    if (next_slot_ == kChunk) {
      const size_t bytes = kChunk * kSlot + kGuardSize;
      void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                     -1, 0);
      if (p == MAP_FAILED) {
        std::fprintf(stderr, "host platform: cannot map fiber stacks\n");
        std::abort();
      }
      chunks_.emplace_back(p, bytes);
      next_slot_ = 0;
    }
    char* const slot = static_cast<char*>(chunks_.back().first) + next_slot_ * kSlot;
    ++next_slot_;
    // The first whole page of the slot guards it; the stack runs from there to the slot's end.
    const uintptr_t guard = (reinterpret_cast<uintptr_t>(slot) + kGuardSize - 1) & ~uintptr_t(kGuardSize - 1);
    mprotect(reinterpret_cast<void*>(guard), kGuardSize, PROT_NONE);
    // The fiber's record sits at the top of its slot, above the stack, so resuming it touches
    // lines next to those of its stack rather than a heap block elsewhere.
    const uintptr_t record = (reinterpret_cast<uintptr_t>(slot + kSlot) - sizeof(Fiber)) & ~uintptr_t(63);
    Fiber* f = new (reinterpret_cast<void*>(record)) Fiber();
    f->base = reinterpret_cast<char*>(guard + kGuardSize);
    f->size = static_cast<size_t>(reinterpret_cast<char*>(record) - f->base);
    f->context = make_context(f->base + f->size, fiber_main);
#if defined(MORVALEN_TSAN)
    f->tsan_fiber = __tsan_create_fiber(0);
#endif
    all_.push_back(f);
    return f;
  }

  std::vector<Fiber*> idle_;
  std::vector<Fiber*> all_;  // records live in the mapped chunks
  std::vector<std::pair<void*, size_t>> chunks_;
  size_t next_slot_ = kChunk;
};

thread_local FiberPool fiber_pool;

struct Block {
  const KernelCall* call = nullptr;
  FiberPool* pool = nullptr;  // the worker's, looked up once per block (a thread_local with a
                              // destructor costs an initialisation check on every access)
  dim3 dim;
  unsigned int threads = 0;
  void* scheduler = nullptr;  // the worker's own context, waiting in run_block
  Fiber* current = nullptr;
  bool loop_broken = false;
  unsigned int round = 0;  // barrier round; 0 while the fibers are being started
  int collective[2] = {0, 0};  // true predicates at the barrier of each round, by round parity
  int arrivals[2] = {0, 0};    // threads that reached it (exited ones do not)
  unsigned int next_spawn = 0;  // linear index of the next CUDA thread to start
  uint3 spawn_index{0, 0, 0};   // and its threadIdx, counted up alongside
  // The live fibers of the round in thread order, live[0 .. count), the running one at `pos`.
  // Those that reach the barrier are moved down to live[0 .. kept) as the round goes on, so
  // the list for the next round is ready when it ends, and a fiber that ends drops out
  // without touching the records of its neighbours.
  unsigned int count = 0;
  unsigned int pos = 0;
  unsigned int kept = 0;
  Fiber* live[1024];  // the most threads a block has
  bool strict = false;
#if defined(MORVALEN_ASAN)
  bool from_scheduler = false;  // whether the switch under way left the scheduler
  const void* scheduler_stack_bottom = nullptr;
  size_t scheduler_stack_size = 0;
  void* scheduler_fake_stack = nullptr;
#endif
#if defined(MORVALEN_TSAN)
  void* scheduler_fiber = nullptr;
#endif
};

thread_local Block* current_block = nullptr;

uint3 index_of(const dim3& d, unsigned int t) { return uint3{t % d.x, (t / d.x) % d.y, t / (d.x * d.y)}; }
unsigned int linear_of(const dim3& d, const uint3& i) { return i.x + d.x * (i.y + d.y * i.z); }

#if defined(MORVALEN_ASAN)
// The first switch into a block's fibers comes from the scheduler; its stack is where the
// last of them switches back to.
void finish_switch(Block* b, void* fake_stack, bool from_scheduler) {
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(fake_stack, &bottom, &size);
  if (from_scheduler) {
    b->scheduler_stack_bottom = bottom;
    b->scheduler_stack_size = size;
  }
}
#endif

// Switches from fiber `from` to fiber `to` (the scheduler when `to` is null); returns when
// some fiber, perhaps of a later block, switches back to `from`.
void switch_fiber(Block* b, Fiber* from, Fiber* to) {
  b->current = to;
  if (to) threadIdx = to->index;
#if defined(MORVALEN_ASAN)
  b->from_scheduler = false;
  if (to) {
    __sanitizer_start_switch_fiber(&from->fake_stack, to->base, to->size);
  } else {
    __sanitizer_start_switch_fiber(&from->fake_stack, b->scheduler_stack_bottom, b->scheduler_stack_size);
  }
#endif
#if defined(MORVALEN_TSAN)
  __tsan_switch_to_fiber(to ? to->tsan_fiber : b->scheduler_fiber, 0);
#endif
  switch_context(&from->context, to ? to->context : b->scheduler);
#if defined(MORVALEN_ASAN)
  // A fiber may resume in a later block than the one it left: the block is the thread's current one.
  finish_switch(current_block, from->fake_stack, current_block->from_scheduler);
#endif
}

// The kernel's symbol where the executable exports it, else its file and offset there (for
// addr2line -f -C -e FILE OFFSET).
std::string kernel_name(const void* kernel) {
  Dl_info info{};
  if (dladdr(kernel, &info) != 0 && info.dli_sname != nullptr) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
    return name;
  }
  char text[64];
  if (info.dli_fname != nullptr) {
    std::snprintf(text, sizeof(text), "+0x%tx", static_cast<const char*>(kernel) - static_cast<const char*>(info.dli_fbase));
    return std::string("the kernel at ") + info.dli_fname + text;
  }
  std::snprintf(text, sizeof(text), "the kernel at %p", kernel);
  return text;
}

// Strict mode, at the end of a barrier round: the threads that have left the kernel never
// reach this barrier, which on a GPU leaves the others waiting, or garbles the block.
// The report is out of line, so that the check costs the fibers' hot path no stack frame.
[[noreturn, gnu::noinline, gnu::cold]] void report_partial_round(const Block* b, int arrived) {
  std::fprintf(stderr,
               "host platform: strict kernels: a __syncthreads() in block (%u, %u, %u) of %s was reached by %d of "
               "the block's %u threads; the others had left the kernel (every thread of a block must reach each "
               "barrier)\n",
               blockIdx.x, blockIdx.y, blockIdx.z, kernel_name(b->call->kernel).c_str(), arrived, b->threads);
  std::abort();
}

void check_round(const Block* b) {
  const int arrived = b->arrivals[b->round & 1];
  if (arrived != 0 && static_cast<unsigned int>(arrived) != b->threads) report_partial_round(b, arrived);
}

// The fiber to run after the running one reaches a barrier (`waits`) or finishes: the next
// live one of the round, or a fiber for the next thread not started yet (started threads come
// last in thread order), or the first of the next round; nullptr when none is left.
Fiber* next_to_run(Block* b, bool waits) {
  if (waits) b->live[b->kept++] = b->live[b->pos];
  ++b->pos;
  if (b->pos == b->count && b->next_spawn < b->threads) {
    Fiber* g = b->pool->get();
    g->index = b->spawn_index;
    ++b->next_spawn;
    if (++b->spawn_index.x == b->dim.x) {
      b->spawn_index.x = 0;
      if (++b->spawn_index.y == b->dim.y) {
        b->spawn_index.y = 0;
        ++b->spawn_index.z;
      }
    }
    b->live[b->count++] = g;
  }
  if (b->pos < b->count) return b->live[b->pos];
  if (b->kept == 0) return nullptr;
  if (b->strict) check_round(b);
  ++b->round;
  b->collective[b->round & 1] = 0;
  b->arrivals[b->round & 1] = 0;
  b->count = b->kept;
  b->kept = 0;
  b->pos = 0;
  return b->live[0];
}

// Runs the CUDA thread (or, for the loop fiber, the block's threads) the fiber was given.
void run_threads(Block* b, Fiber* f) {
  try {
    if (f->loop) {
      // Counting the indices up (no division per thread) keeps the plain loop cheap.
      const dim3 d = b->dim;
      const auto invoke = b->call->invoke;
      const void* state = b->call->state.get();
      for (unsigned int z = 0; z < d.z; ++z) {
        for (unsigned int y = 0; y < d.y; ++y) {
          for (unsigned int x = 0; x < d.x; ++x) {
            threadIdx = uint3{x, y, z};
            invoke(state);
            if (b->loop_broken) return;  // it finished thread k as a fiber; the others have theirs
          }
        }
      }
    } else {
      b->call->invoke(b->call->state.get());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "host platform: exception escaped a kernel: %s\n", e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "host platform: exception escaped a kernel\n");
    std::abort();
  }
}

void fiber_main() {
  Block* b = current_block;
  Fiber* const self = b->current;
#if defined(MORVALEN_ASAN)
  finish_switch(b, nullptr, b->from_scheduler);
#endif
  for (;;) {
    run_threads(b, self);
    self->loop = false;
    // Before choosing: the next thread to start may take it.
    b->pool->put(self);
    // The loop fiber that never met a barrier goes back to the scheduler.
    Fiber* to = b->loop_broken ? next_to_run(b, false) : nullptr;
    if (to == self) {
      b->current = self;
      threadIdx = self->index;
      continue;
    }
    switch_fiber(b, self, to);
    b = current_block;  // resumed with a new thread, maybe of another block
  }
}

void run_block(const KernelCall& call, const dim3& dim) {
  Block b;
  b.call = &call;
  b.dim = dim;
  b.threads = dim.x * dim.y * dim.z;
  b.strict = strict_mode.load(std::memory_order_relaxed);
  if (b.strict) {
    std::memset(&shared_memory_first + 1, kSharedPoison,
                static_cast<size_t>(&shared_memory_last - &shared_memory_first - 1));
  }
#if defined(MORVALEN_TSAN)
  b.scheduler_fiber = __tsan_get_current_fiber();
#endif
  Block* outer = current_block;
  const uint3 outer_index = threadIdx;
  current_block = &b;

  b.pool = &fiber_pool;
  Fiber* loop = b.pool->get();
  loop->loop = true;
  b.current = loop;
#if defined(MORVALEN_ASAN)
  b.from_scheduler = true;
  __sanitizer_start_switch_fiber(&b.scheduler_fake_stack, loop->base, loop->size);
#endif
#if defined(MORVALEN_TSAN)
  __tsan_switch_to_fiber(loop->tsan_fiber, 0);
#endif
  // Runs the whole block: the fibers hand over to each other and the last one comes back.
  switch_context(&b.scheduler, loop->context);
#if defined(MORVALEN_ASAN)
  __sanitizer_finish_switch_fiber(b.scheduler_fake_stack, nullptr, nullptr);
#endif
  b.current = nullptr;
  current_block = outer;
  threadIdx = outer_index;
}

void run_grid(const KernelCall& call, dim3 grid, dim3 block) {
  const size_t blocks = size_t(grid.x) * grid.y * grid.z;
  // Consecutive blocks go to the same worker: neighbouring blocks often write the same
  // cache lines (a 16-pixel row of bytes is a quarter line), which would bounce between cores.
  const size_t chunks = std::min(blocks, worker_count() * 8);
  parallel_for(chunks, [&](size_t c) {
    const uint3 outer_block = blockIdx;
    const dim3 outer_dim = blockDim;
    const dim3 outer_grid = gridDim;
    blockDim = block;
    gridDim = grid;
    for (size_t i = blocks * c / chunks; i < blocks * (c + 1) / chunks; ++i) {
      blockIdx = uint3{unsigned(i % grid.x), unsigned((i / grid.x) % grid.y), unsigned(i / (size_t(grid.x) * grid.y))};
      run_block(call, block);
    }
    blockIdx = outer_block;
    blockDim = outer_dim;
    gridDim = outer_grid;
  });
}

// Returns the number of threads whose predicate was true; `arrived`, if given, receives
// how many threads reached this barrier.
__attribute__((always_inline)) inline int barrier(int predicate, int* arrived = nullptr) {
  Block* b = current_block;
  Fiber* f = b ? b->current : nullptr;
  if (f == nullptr) {
    std::fprintf(stderr, "host platform: __syncthreads() called outside a kernel\n");
    std::abort();
  }
  const int slot = static_cast<int>(b->round & 1);
  b->collective[slot] += predicate != 0;
  ++b->arrivals[slot];
  if (f->loop && !b->loop_broken) {
    // The block becomes one fiber per thread: this one carries on as thread k, the ring
    // starts with it and threads k + 1 .. n - 1 are started as each predecessor waits.
    b->loop_broken = true;
    f->index = threadIdx;
    b->next_spawn = linear_of(b->dim, f->index) + 1;
    b->spawn_index = index_of(b->dim, b->next_spawn);
    b->live[0] = f;
    b->count = 1;
    b->pos = 0;
  }
  Fiber* to = next_to_run(b, true);
  if (to != f) switch_fiber(b, f, to);
  if (arrived) *arrived = b->arrivals[slot];
  return b->collective[slot];
}

}  // namespace

void set_strict_kernels(bool on) { strict_mode.store(on); }
bool strict_kernels() { return strict_mode.load(); }

cudaError_t launch_grid(KernelCall call, dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream) {
  if (call.invoke == nullptr) return set_error(cudaErrorInvalidValue);
  const unsigned long long threads = 1ull * block.x * block.y * block.z;
  if (block.x == 0 || block.y == 0 || block.z == 0 || grid.x == 0 || grid.y == 0 || grid.z == 0 ||
      threads > 1024 || block.x > 1024 || block.y > 1024 || block.z > 64 || grid.x > 0x7fffffffu ||
      grid.y > 65535 || grid.z > 65535) {
    return set_error(cudaErrorInvalidConfiguration);
  }
  if (shared_bytes > 48 * 1024) return set_error(cudaErrorInvalidValue);
  Stream* s = resolve_stream(stream);
  if (s == nullptr) return set_error(cudaErrorInvalidResourceHandle);
  runtime_context();
  if (!deferred_execution()) {
    run_grid(call, grid, block);
    return cudaSuccess;
  }
  submit(s, [call = std::move(call), grid, block] { run_grid(call, grid, block); });
  return cudaSuccess;
}

}  // namespace host_platform

void __syncthreads() { host_platform::barrier(1); }
int __syncthreads_count(int predicate) { return host_platform::barrier(predicate); }
int __syncthreads_and(int predicate) {
  int arrived = 0;
  const int count = host_platform::barrier(predicate, &arrived);
  return count == arrived;
}
int __syncthreads_or(int predicate) { return host_platform::barrier(predicate) != 0; }
