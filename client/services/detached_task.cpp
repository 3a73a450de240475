/*
 * Runs a task to its end inside a wrapper coroutine; both values are passed as parameters, not
 * captured, so they live in its frame after start() returns.
 */
#include "services/detached_task.h"

#include "platform/app_logger.h"

#include <exception>

namespace detached_task {

void start(QCoro::Task<void> task, QString context) {
    [](QCoro::Task<void> inner, QString what) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (const std::exception& e) {
            app_logger::appLogger().error(what + QStringLiteral(" failed: ") +
                                          app_logger::redact(QString::fromUtf8(e.what())));
        }
    }(std::move(task), std::move(context));
}

}  // namespace detached_task
