#include "PipelineElement.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

#include "ImageSource.h"
#include "Log.h"

void PipelineElement::start() {
    // Assigning over a joinable thread would terminate the process.
    if (thread.joinable()) {
        throw std::logic_error(name() + " started while it still holds its thread");
    }
    running.exchange(true);
    finished.exchange(false);
    discarding.store(false);
    thread = std::thread(&PipelineElement::run_guarded, this);
}

PipelineElement::~PipelineElement() {
    // Reached only when no derived destructor stopped the element: its parts are gone, so
    // all that is left is to make sure no joinable thread remains (which would terminate).
    if (running.load() && !destroy_logged.exchange(true)) {
        LogLine() << "background runner destructed without first stopping";
    }
    running.store(false);
    if (thread.joinable()) {
        thread.join();
    }
}

void PipelineElement::stop_on_destroy() {
    if (running.load()) {
        if (!destroy_logged.exchange(true)) {
            LogLine() << "background runner destructed without first stopping";
        }
        stop(false);
    }
}

void PipelineElement::wake_worker() {}

void PipelineElement::after_stop() {
    monitor.reset();
}

void PipelineElement::stop(bool drain) {
    if (drain) {
        if (!running.load()) {
            return;
        }
        // running stays true while joining, so the thread goes on until it meets the end
        // marker queued behind the frames already waiting.
        wake_worker();
        if (thread.joinable()) {
            thread.join();
        }
        running.store(false);
    } else {
        bool expected = true;
        if (!running.compare_exchange_strong(expected, false)) {
            return;
        }
        discarding.store(true);
        release_blocked_send();
        wake_worker();
        if (thread.joinable()) {
            thread.join();
        }
    }
    after_stop();
}

void PipelineElement::release_blocked_send() {
    // A producer waiting in send for room downstream re-checks discarding when woken; without
    // this a consumer that has stopped taking frames would keep it, and this stop, waiting.
    auto* source = dynamic_cast<ImageSource*>(this);
    if (source == nullptr || source->next == nullptr) {
        return;
    }
    std::lock_guard lock(source->next->mutex);
    source->next->not_full.notify_all();
}

void PipelineElement::run_guarded() {
    try {
        run();
    } catch (const std::exception& e) {
        show_fatal_error("Error in pipeline element " + name() + ": " + e.what());
    } catch (...) {
        show_fatal_error("Error in pipeline element " + name() + ": unknown exception");
    }
}

bool PipelineElement::wait_for_finish(double seconds) {
    std::unique_lock lock(finished_mutex);
    if (finished.load()) {
        return true;
    }
    if (seconds < 0) {
        finished_cv.wait(lock, [this] { return finished.load(); });
        return true;
    }
    // Limits beyond a century would overflow the clock's 64-bit nanoseconds.
    const double limit = std::min(seconds, 3.0e9);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limit));
    finished_cv.wait_until(lock, deadline, [this] { return finished.load(); });
    return finished.load();
}

void PipelineElement::mark_finished() {
    {
        std::lock_guard lock(finished_mutex);
        finished.store(true);
    }
    finished_cv.notify_all();
}
