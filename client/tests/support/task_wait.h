#pragma once
// QCoro's waitFor never returns when the awaited task throws (the failure stays inside the
// detached runner), so tests drive failing tasks through these.
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace task_wait {

template <typename T>
QCoro::Task<std::string> failureText(QCoro::Task<T> task) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        co_return std::string(e.what());
    }
    co_return std::string("<no failure>");
}

// The failure text of a task, or "<no failure>".
template <typename T>
std::string failureOf(QCoro::Task<T>&& task) {
    return QCoro::waitFor(failureText(std::move(task)));
}

struct Failure {
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<std::pair<std::optional<T>, Failure>> capture(QCoro::Task<T> task) {
    try {
        T value = co_await task;
        co_return std::make_pair(std::optional<T>(std::move(value)), Failure{});
    } catch (...) {
        co_return std::make_pair(std::optional<T>(), Failure{std::current_exception()});
    }
}

inline QCoro::Task<Failure> captureVoid(QCoro::Task<void> task) {
    try {
        co_await task;
    } catch (...) {
        co_return Failure{std::current_exception()};
    }
    co_return Failure{};
}

// waitFor that rethrows the task's failure in the test.
template <typename T>
T run(QCoro::Task<T>&& task) {
    if constexpr (std::is_void_v<T>) {
        if (auto f = QCoro::waitFor(captureVoid(std::move(task))); f.error) std::rethrow_exception(f.error);
    } else {
        auto [value, f] = QCoro::waitFor(capture(std::move(task)));
        if (f.error) std::rethrow_exception(f.error);
        return std::move(*value);
    }
}

}  // namespace task_wait
