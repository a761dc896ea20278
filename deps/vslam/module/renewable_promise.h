#pragma once

#include <future>

namespace vslam {
namespace module {

// The promise behind a pause, reset or terminate request between SLAM threads: requesters share
// one future until the worker fulfils it, then the next request gets a fresh one.
// Not locked: the owner guards it with the mutex of its request flags.
class renewable_promise {
public:
    renewable_promise() : future_(promise_.get_future().share()) {}

    // The future of the pending request; every caller until the next fulfil gets the same one.
    std::shared_future<void> get_future() const { return future_; }

    // Releases the waiters and starts a fresh promise.
    void fulfil() {
        promise_.set_value();
        promise_ = std::promise<void>();
        future_ = promise_.get_future().share();
    }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_;
};

} // namespace module
} // namespace vslam
