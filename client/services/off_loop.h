#pragma once
// Work too long for the event loop (a large envelope, a big subscription, the core's
// configuration) runs on a thread of Qt's pool while the window goes on answering; its result,
// or its exception, comes back to the awaiting coroutine on the event loop. The work takes only
// what it owns (copies or moved values) or what its caller keeps unchanged until it ends, and
// its result is moved back, never copied: a copy of a large node list on the event loop is
// itself a stall.
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace off_loop {

namespace seams {
// Tests see each named piece of work begin, on the thread it runs on.
using Observer = std::function<void(const char* what)>;
inline Observer& observer() {
    static Observer observer;
    return observer;
}
// Set while no work runs; nullptr stops it.
inline void setObserver(Observer o) { observer() = std::move(o); }
}  // namespace seams

namespace detail {

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct Outcome<void> {
    std::exception_ptr error;
};

// The future hands out copies of what it holds; the outcome travels behind a pointer so that
// only the pointer is copied.
template <typename T>
QCoro::Task<T> take(QFuture<std::shared_ptr<Outcome<T>>> future) {
    const std::shared_ptr<Outcome<T>> outcome = co_await future;
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (std::is_void_v<T>) co_return;
    else co_return std::move(*outcome->value);
}

}  // namespace detail

// Not a coroutine itself: closures as coroutine parameters are miscompiled by the GCC in use.
// For the same reason a coroutine never makes the closure inside its co_await expression (the
// compiler destroys it twice): it names it first, or calls a plain function that hands back
// this task.
template <typename F, typename T = std::invoke_result_t<F&>>
QCoro::Task<T> run(F work) {
    return detail::take<T>(QtConcurrent::run([work = std::move(work)]() mutable {
        auto outcome = std::make_shared<detail::Outcome<T>>();
        try {
            if constexpr (std::is_void_v<T>) work();
            else outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        return outcome;
    }));
}

// The same, named for the tests' observer.
template <typename F, typename T = std::invoke_result_t<F&>>
QCoro::Task<T> run(const char* what, F work) {
    return run([what, work = std::move(work)]() mutable -> T {
        if (const seams::Observer& o = seams::observer()) o(what);
        return work();
    });
}

}  // namespace off_loop
