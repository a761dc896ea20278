#pragma once

#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "vslam/module/renewable_promise.h"

namespace vslam {
namespace module {

// The pause, reset and terminate requests of a SLAM module's thread and the error that stopped
// it. Other threads ask through shared futures; the module's thread answers them. Lock order:
// reset, then pause, then terminate.
class module_thread_control {
public:
    // name: the module as the log names it ("mapping module").
    explicit module_thread_control(std::string name);

    // Called at the start of the thread body.
    void mark_running();

    // The module's clearing, run with the reset mutex held.
    using reset_action = std::function<void()>;
    // Done at once by the caller when no thread runs: nobody else would answer. The terminate
    // mutex keeps the thread from starting meanwhile.
    std::shared_future<void> async_reset(const reset_action& clear);
    bool reset_is_requested() const;
    // Called on the thread: clears and answers the pending reset.
    void reset(const reset_action& clear);

    // Flags the request; the thread answers it when it pauses.
    std::shared_future<void> async_pause();
    // Flags the request, running on_request under the pause mutex; answered at once when the
    // thread is not running or already paused.
    std::shared_future<void> async_pause_answered_when_idle(const std::function<void()>& on_request);
    bool pause_is_requested() const;
    bool is_paused() const;
    // Called on the thread: pauses and answers the pending pause.
    void pause();
    // Ignored once terminated.
    void resume();

    std::shared_future<void> async_terminate();
    bool terminate_is_requested() const;
    bool is_terminated() const;
    // Marks the module paused without a log line, releasing the pause's waiters.
    void release_pause();
    // Called on the thread as it ends: answers the pending terminate.
    void terminate();

    // Logs the error and keeps the latest text.
    void record_failure(const std::string& message);
    // Logs the error and keeps the first text.
    void record_first_failure(const std::string& message);
    bool has_failed() const;
    std::string failure_message() const;

private:
    void finish_reset(const reset_action& clear);

    const std::string name_;

    mutable std::mutex mtx_reset_;
    renewable_promise reset_promise_;
    bool reset_is_requested_ = false;

    mutable std::mutex mtx_pause_;
    renewable_promise pause_promise_;
    bool pause_is_requested_ = false;
    bool is_paused_ = false;

    mutable std::mutex mtx_terminate_;
    renewable_promise terminate_promise_;
    bool terminate_is_requested_ = false;
    bool is_terminated_ = true;

    mutable std::mutex mtx_failure_;
    std::string failure_message_;
    bool has_failed_ = false;
};

} // namespace module
} // namespace vslam
