/*
 * Carries requests to a module's thread and answers back, pairing a flag with a promise under one
 * mutex for each kind of request. A caller raises the flag and takes a future; the thread polls
 * the flag and fulfils the promise when it has acted. The terminated state is true from
 * construction until mark_running, and in that state reset and terminate requests are answered by
 * the caller itself.
 */
#include "vslam/module/module_thread_control.h"

#include <utility>

#include <spdlog/spdlog.h>

namespace vslam {
namespace module {

module_thread_control::module_thread_control(std::string name) : name_(std::move(name)) {}

void module_thread_control::mark_running() {
    std::lock_guard<std::mutex> lock(mtx_terminate_);
    is_terminated_ = false;
}

std::shared_future<void> module_thread_control::async_reset(const reset_action& clear) {
    std::lock_guard<std::mutex> lock(mtx_reset_);
    reset_is_requested_ = true;
    // Taken before finish_reset can fulfil the promise, so that this caller's future is the one
    // answered.
    const auto future = reset_promise_.get_future();
    std::lock_guard<std::mutex> terminate_lock(mtx_terminate_);
    if (is_terminated_) {
        // Here `clear` runs with both the reset and terminate mutexes held. They are not
        // recursive, so it must not call back into methods such as is_terminated or
        // reset_is_requested.
        finish_reset(clear);
    }
    return future;
}

bool module_thread_control::reset_is_requested() const {
    std::lock_guard<std::mutex> lock(mtx_reset_);
    return reset_is_requested_;
}

void module_thread_control::reset(const reset_action& clear) {
    std::lock_guard<std::mutex> lock(mtx_reset_);
    finish_reset(clear);
}

// The caller holds mtx_reset_. The promise is fulfilled last, so waiters wake only once the
// clearing is done and the flag is down.
void module_thread_control::finish_reset(const reset_action& clear) {
    spdlog::info("reset {}", name_);
    clear();
    reset_is_requested_ = false;
    reset_promise_.fulfil();
}

std::shared_future<void> module_thread_control::async_pause() {
    std::lock_guard<std::mutex> lock(mtx_pause_);
    pause_is_requested_ = true;
    return pause_promise_.get_future();
}

std::shared_future<void> module_thread_control::async_pause_answered_when_idle(
    const std::function<void()>& on_request) {
    std::lock_guard<std::mutex> lock(mtx_pause_);
    pause_is_requested_ = true;
    // Runs before the idle test, so it happens even when the request is answered at once. It must
    // not call methods that take the pause mutex.
    on_request();
    std::lock_guard<std::mutex> terminate_lock(mtx_terminate_);
    const auto future = pause_promise_.get_future();
    if (is_terminated_ || is_paused_) {
        pause_promise_.fulfil();
    }
    return future;
}

bool module_thread_control::pause_is_requested() const {
    std::lock_guard<std::mutex> lock(mtx_pause_);
    return pause_is_requested_;
}

bool module_thread_control::is_paused() const {
    std::lock_guard<std::mutex> lock(mtx_pause_);
    return is_paused_;
}

// The request flag stays up while paused; resume lowers it together with is_paused_.
void module_thread_control::pause() {
    std::lock_guard<std::mutex> lock(mtx_pause_);
    spdlog::info("pause {}", name_);
    is_paused_ = true;
    pause_promise_.fulfil();
}

void module_thread_control::resume() {
    std::lock_guard<std::mutex> lock(mtx_pause_);
    // Holding both mutexes keeps the thread from terminating between the test and the change of
    // the pause flags.
    std::lock_guard<std::mutex> terminate_lock(mtx_terminate_);
    if (is_terminated_) {
        return;
    }
    is_paused_ = false;
    pause_is_requested_ = false;
    spdlog::info("resume {}", name_);
}

std::shared_future<void> module_thread_control::async_terminate() {
    std::lock_guard<std::mutex> lock(mtx_terminate_);
    terminate_is_requested_ = true;
    const auto future = terminate_promise_.get_future();
    // A run that has ended (or has not started) would never answer.
    if (is_terminated_) {
        terminate_promise_.fulfil();
    }
    return future;
}

bool module_thread_control::terminate_is_requested() const {
    std::lock_guard<std::mutex> lock(mtx_terminate_);
    return terminate_is_requested_;
}

bool module_thread_control::is_terminated() const {
    std::lock_guard<std::mutex> lock(mtx_terminate_);
    return is_terminated_;
}

void module_thread_control::release_pause() {
    std::lock_guard<std::mutex> lock(mtx_pause_);
    is_paused_ = true;
    pause_promise_.fulfil();
}

// Shares its mutex with async_terminate, so a request either arrives earlier and is answered here,
// or sees is_terminated_ and answers itself.
void module_thread_control::terminate() {
    std::lock_guard<std::mutex> lock(mtx_terminate_);
    is_terminated_ = true;
    terminate_promise_.fulfil();
}

void module_thread_control::record_failure(const std::string& message) {
    spdlog::error("{} failed: {}", name_, message);
    std::lock_guard<std::mutex> lock(mtx_failure_);
    has_failed_ = true;
    failure_message_ = message;
}

// If "A" is followed by "B", this keeps "A" where record_failure would end with "B". Both texts
// are logged.
void module_thread_control::record_first_failure(const std::string& message) {
    spdlog::error("{} failed: {}", name_, message);
    std::lock_guard<std::mutex> lock(mtx_failure_);
    if (!has_failed_) {
        has_failed_ = true;
        failure_message_ = message;
    }
}

bool module_thread_control::has_failed() const {
    std::lock_guard<std::mutex> lock(mtx_failure_);
    return has_failed_;
}

std::string module_thread_control::failure_message() const {
    std::lock_guard<std::mutex> lock(mtx_failure_);
    return failure_message_;
}

} // namespace module
} // namespace vslam
