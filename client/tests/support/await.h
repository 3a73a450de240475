#pragma once
// QCoro::waitFor of this QCoro version never returns when the task throws (the error stays
// inside its helper coroutine and the loop is never quit). test_support::await drives the
// task the same way and rethrows its error in the test.
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace test_support {

template <typename T>
T await(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto guarded = [](QCoro::Task<T> inner, std::exception_ptr& out) -> QCoro::Task<void> {
            try {
                co_await std::move(inner);
            } catch (...) {
                out = std::current_exception();
            }
        };
        QCoro::waitFor(guarded(std::move(task), error));
        if (error) std::rethrow_exception(error);
    } else {
        auto guarded = [](QCoro::Task<T> inner, std::exception_ptr& out) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await std::move(inner);
            } catch (...) {
                out = std::current_exception();
                co_return std::nullopt;
            }
        };
        std::optional<T> result = QCoro::waitFor(guarded(std::move(task), error));
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

}  // namespace test_support
