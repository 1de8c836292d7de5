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
#include <sys/mman.h>

#include <boost/context/detail/fcontext.hpp>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <vector>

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

namespace host_platform {
namespace {

namespace bcd = boost::context::detail;

#if defined(MORVALEN_ASAN)
constexpr size_t kStackSize = 1024 * 1024;  // instrumented frames are much larger
#else
constexpr size_t kStackSize = 256 * 1024;
#endif
constexpr size_t kGuardSize = 4096;

struct FiberStack {
  char* base = nullptr;  // lowest usable address
  size_t size = 0;
  size_t colour = 0;     // bytes left unused at the top, different per stack
#if defined(MORVALEN_TSAN)
  void* tsan_fiber = nullptr;  // creating ThreadSanitizer fibers is costly: one per stack, reused
#endif
};

// Stacks are reused: a fiber that finishes hands its stack to the next CUDA thread.
class StackCache {
 public:
  FiberStack get() {
    if (!free_.empty()) {
      FiberStack s = free_.back();
      free_.pop_back();
#if defined(MORVALEN_ASAN)
      // Frames of the previous fiber that never returned (its entry) leave poison behind.
      __asan_unpoison_memory_region(s.base + s.size - 65536, 65536);
#endif
      return s;
    }
    void* p = mmap(nullptr, kStackSize + kGuardSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (p == MAP_FAILED) {
      std::fprintf(stderr, "host platform: cannot map a fiber stack\n");
      std::abort();
    }
    mprotect(p, kGuardSize, PROT_NONE);  // overflow faults instead of corrupting a neighbour
    // Stack tops an equal distance apart would share cache sets; a block's fibers switch
    // among hundreds of them, so each top is shifted by a different multiple of 64 bytes.
    const size_t colour = (mapped_++ * 64 * 7) % 4096;
    FiberStack stack{static_cast<char*>(p) + kGuardSize, kStackSize, colour};
#if defined(MORVALEN_TSAN)
    stack.tsan_fiber = __tsan_create_fiber(0);
#endif
    return stack;
  }
  void put(FiberStack s) { free_.push_back(s); }
  ~StackCache() {
    for (FiberStack s : free_) {
#if defined(MORVALEN_TSAN)
      __tsan_destroy_fiber(s.tsan_fiber);
#endif
      munmap(s.base - kGuardSize, s.size + kGuardSize);
    }
  }

 private:
  std::vector<FiberStack> free_;
  size_t mapped_ = 0;
};

thread_local StackCache stack_cache;

struct Fiber {
  bcd::fcontext_t context = nullptr;
  FiberStack stack;
  uint3 index{0, 0, 0};  // the CUDA thread it runs (the loop fiber moves on)
  bool loop = false;
  bool finished = false;
  Fiber* next = nullptr;  // ring of the live fibers in thread order
  Fiber* prev = nullptr;
#if defined(MORVALEN_ASAN)
  void* fake_stack = nullptr;
#endif
#if defined(MORVALEN_TSAN)
  void* tsan_fiber = nullptr;
#endif
};

struct Block {
  const KernelCall* call = nullptr;
  dim3 dim;
  unsigned int threads = 0;
  bcd::fcontext_t scheduler = nullptr;  // the worker's own context, waiting in run_block
  Fiber* current = nullptr;
  bool loop_broken = false;
  unsigned int round = 0;  // barrier round; 0 while the fibers are being started
  int collective[2] = {0, 0};  // true predicates at the barrier of each round, by round parity
  int arrivals[2] = {0, 0};    // threads that reached it (exited ones do not)
  unsigned int next_spawn = 0;  // linear index of the next CUDA thread to start
  uint3 spawn_index{0, 0, 0};   // and its threadIdx, counted up alongside
  std::vector<Fiber>* fibers = nullptr;  // reserved for every thread, so addresses stay put
  Fiber* first = nullptr;       // first live fiber of the ring
  Fiber* dead = nullptr;        // finished fiber whose stack the next one to run gives back
#if defined(MORVALEN_ASAN)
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

void fiber_entry(bcd::transfer_t t);

void start_fiber(Fiber& f) {
  f.stack = stack_cache.get();
  f.context = bcd::make_fcontext(f.stack.base + f.stack.size - f.stack.colour, f.stack.size - f.stack.colour,
                                 fiber_entry);
#if defined(MORVALEN_TSAN)
  f.tsan_fiber = f.stack.tsan_fiber;
#endif
}

// Bookkeeping on arrival in a fiber (or back in the scheduler, me == nullptr): the context
// we came from is saved, and a finished fiber's stack goes back to the cache now that
// nothing runs on it.
void arrived(Block* b, bcd::transfer_t t) {
  auto* from = static_cast<Fiber*>(t.data);
  if (from) {
    from->context = t.fctx;
  } else {
    b->scheduler = t.fctx;
  }
  if (b->dead) {
    stack_cache.put(b->dead->stack);
    b->dead = nullptr;
  }
}

// Switches straight from fiber `from` to fiber `to` (the scheduler when `to` is null);
// returns when some fiber switches back to `from`.
void switch_fiber(Block* b, Fiber* from, Fiber* to) {
  b->current = to;
  if (to) threadIdx = to->index;
#if defined(MORVALEN_ASAN)
  void** fake = from->finished ? nullptr : &from->fake_stack;
  if (to) {
    __sanitizer_start_switch_fiber(fake, to->stack.base, to->stack.size);
  } else {
    __sanitizer_start_switch_fiber(fake, b->scheduler_stack_bottom, b->scheduler_stack_size);
  }
#endif
#if defined(MORVALEN_TSAN)
  __tsan_switch_to_fiber(to ? to->tsan_fiber : b->scheduler_fiber, 0);
#endif
  bcd::transfer_t t = bcd::jump_fcontext(to ? to->context : b->scheduler, from);
#if defined(MORVALEN_ASAN)
  __sanitizer_finish_switch_fiber(from->fake_stack, nullptr, nullptr);
#endif
  arrived(b, t);
}

// The fiber to run after one reaches a barrier or finishes: a new fiber for the next thread
// not started yet, else `after`, the next live one in thread order (nullptr: none left).
// `wraps` says that `after` is the first of the ring again, which starts a new round.
Fiber* next_to_run(Block* b, Fiber* after, bool wraps) {
  if (b->next_spawn < b->threads) {
    Fiber& g = b->fibers->emplace_back();
    g.index = b->spawn_index;
    ++b->next_spawn;
    if (++b->spawn_index.x == b->dim.x) {
      b->spawn_index.x = 0;
      if (++b->spawn_index.y == b->dim.y) {
        b->spawn_index.y = 0;
        ++b->spawn_index.z;
      }
    }
    start_fiber(g);
    // Spawned threads come last in thread order: link g in before the first.
    if (!b->first) {
      b->first = g.next = g.prev = &g;
    } else {
      g.next = b->first;
      g.prev = b->first->prev;
      g.prev->next = &g;
      b->first->prev = &g;
    }
    return &g;
  }
  if (!b->first) return nullptr;
  if (wraps) {
    ++b->round;
    b->collective[b->round & 1] = 0;
    b->arrivals[b->round & 1] = 0;
  }
  return after;
}

void unlink(Block* b, Fiber* f) {
  if (f->next == f) {
    b->first = nullptr;
  } else {
    f->prev->next = f->next;
    f->next->prev = f->prev;
    if (b->first == f) b->first = f->next;
  }
  f->next = f->prev = nullptr;
}

void fiber_entry(bcd::transfer_t t) {
  Block* b = current_block;
  arrived(b, t);
  Fiber* f = b->current;
#if defined(MORVALEN_ASAN)
  if (f->loop) {
    __sanitizer_finish_switch_fiber(nullptr, &b->scheduler_stack_bottom, &b->scheduler_stack_size);
  } else {
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
  }
#endif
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
            if (b->loop_broken) goto done;  // it finished thread k as a fiber; the others have theirs
          }
        }
      }
    done:;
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
  f->finished = true;
  Fiber* to = nullptr;  // the loop fiber that never met a barrier goes back to the scheduler
  if (f->next) {         // in the ring
    Fiber* after = f->next == f ? nullptr : f->next;
    const bool wraps = f->next == b->first;
    unlink(b, f);
    to = next_to_run(b, after, wraps);
  }
  b->dead = f;
  switch_fiber(b, f, to);
  std::abort();  // a finished fiber is never resumed
}

void run_block(const KernelCall& call, const dim3& dim) {
  Block b;
  b.call = &call;
  b.dim = dim;
  b.threads = dim.x * dim.y * dim.z;
  std::vector<Fiber> fibers;
  b.fibers = &fibers;
#if defined(MORVALEN_TSAN)
  b.scheduler_fiber = __tsan_get_current_fiber();
#endif
  Block* outer = current_block;
  const uint3 outer_index = threadIdx;
  current_block = &b;

  Fiber loop;
  loop.loop = true;
  start_fiber(loop);
  b.current = &loop;
#if defined(MORVALEN_ASAN)
  __sanitizer_start_switch_fiber(&b.scheduler_fake_stack, loop.stack.base, loop.stack.size);
#endif
#if defined(MORVALEN_TSAN)
  __tsan_switch_to_fiber(loop.tsan_fiber, 0);
#endif
  // Runs the whole block: the fibers hand over to each other and the last one comes back.
  bcd::transfer_t t = bcd::jump_fcontext(loop.context, nullptr);
#if defined(MORVALEN_ASAN)
  __sanitizer_finish_switch_fiber(b.scheduler_fake_stack, nullptr, nullptr);
#endif
  arrived(&b, t);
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
int barrier(int predicate, int* arrived = nullptr) {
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
    b->fibers->reserve(b->threads);
    b->next_spawn = linear_of(b->dim, f->index) + 1;
    b->spawn_index = index_of(b->dim, b->next_spawn);
    b->first = f->next = f->prev = f;
  }
  Fiber* to = next_to_run(b, f->next, f->next == b->first);
  if (to != f) switch_fiber(b, f, to);
  if (arrived) *arrived = b->arrivals[slot];
  return b->collective[slot];
}

}  // namespace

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
