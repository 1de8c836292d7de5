// Host platform: the process-wide worker pool behind parallel_for.
#include "host_platform/WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host_platform {
namespace {

thread_local int urgent_depth = 0;  // UrgentWorkScope objects alive on this thread

struct Job {
  size_t n = 0;
  const std::function<void(size_t)>* body = nullptr;
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::exception_ptr error;

  // Claims and runs indices until none are left.
  void work() {
    for (;;) {
      size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      try {
        (*body)(i);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!error) error = std::current_exception();
      }
      if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
        std::lock_guard lock(mutex);
        finished.notify_all();
      }
    }
  }
};

class Pool {
 public:
  Pool() {
    size_t threads = std::thread::hardware_concurrency();
    if (const char* env = std::getenv("MORVALEN_WORKERS")) threads = std::strtoull(env, nullptr, 10);
    if (threads == 0) threads = 1;
    count_ = threads;
    for (size_t i = 1; i < threads; ++i) std::thread([this] { loop(); }).detach();
  }

  size_t count() const { return count_; }

  void run(size_t n, const std::function<void(size_t)>& body) {
    auto job = std::make_shared<Job>();
    job->n = n;
    job->body = &body;
    {
      std::lock_guard lock(mutex_);
      // A worker looking for work takes the first job with tasks left, so an urgent one goes
      // to the front. (Workers stay with the job they have until it has no tasks left: taking
      // them off it between two tasks slowed the chain on 8 workers.)
      if (urgent_depth > 0) {
        jobs_.push_front(job);
      } else {
        jobs_.push_back(job);
      }
    }
    if (n - 1 >= count_ - 1) {
      available_.notify_all();
    } else {
      for (size_t i = 0; i + 1 < n; ++i) available_.notify_one();
    }
    job->work();
    {
      std::unique_lock lock(job->mutex);
      job->finished.wait(lock, [&] { return job->done.load(std::memory_order_acquire) == n; });
    }
    {
      std::lock_guard lock(mutex_);
      for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
        if (*it == job) {
          jobs_.erase(it);
          break;
        }
      }
    }
    if (job->error) std::rethrow_exception(job->error);
  }

 private:
  void loop() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [&] {
          for (auto& j : jobs_) {
            if (j->next.load(std::memory_order_relaxed) < j->n) {
              job = j;
              return true;
            }
          }
          return false;
        });
      }
      job->work();
    }
  }

  size_t count_ = 1;
  std::mutex mutex_;
  std::condition_variable available_;
  std::deque<std::shared_ptr<Job>> jobs_;
};

Pool& pool() {
  static auto* p = new Pool();  // workers run until the process ends
  return *p;
}

}  // namespace

void parallel_for(size_t n, const std::function<void(size_t)>& body) {
  if (n == 0) return;
  if (n == 1 || pool().count() == 1) {
    for (size_t i = 0; i < n; ++i) body(i);
    return;
  }
  pool().run(n, body);
}

size_t worker_count() { return pool().count(); }

UrgentWorkScope::UrgentWorkScope() { ++urgent_depth; }
UrgentWorkScope::~UrgentWorkScope() { --urgent_depth; }

}  // namespace host_platform
