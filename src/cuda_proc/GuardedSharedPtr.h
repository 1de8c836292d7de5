#pragma once

#include <memory>
#include <mutex>
#include <utility>

// A shared pointer that one thread may replace while others take copies of it: `slot = p`
// and `slot.load()`, each under the slot's own mutex. The object a replacement releases is
// let go after the lock, so its destructor never runs under it.
template <typename T>
class GuardedSharedPtr {
public:
    GuardedSharedPtr() = default;
    GuardedSharedPtr(const GuardedSharedPtr&) = delete;
    GuardedSharedPtr& operator=(const GuardedSharedPtr&) = delete;

    GuardedSharedPtr& operator=(std::shared_ptr<T> value) {
        {
            std::lock_guard lock(mutex);
            std::swap(pointer, value);
        }
        return *this;  // value, now the old pointer, goes with this call's parameters
    }

    std::shared_ptr<T> load() const {
        std::lock_guard lock(mutex);
        return pointer;
    }

    explicit operator bool() const { return load() != nullptr; }

private:
    mutable std::mutex mutex;
    std::shared_ptr<T> pointer;
};
