// Logging cost on the event loop: every log line is boxed, cleaned and buffered.
#include "platform/app_logger.h"

#include <benchmark/benchmark.h>

// With the console off, terminal speed stays out of the figure. The message is built once, before
// the loop.
static void BM_LogEvent(benchmark::State& state) {
    auto& log = app_logger::appLogger();
    log.setConsoleEnabled(false);
    const QString msg = QStringLiteral("[SingboxService] started core on port 12450 with 120 nodes");
    for (auto _ : state) log.info(msg);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogEvent);

// The token sits mid-query with another parameter after it, so its end is not the end of the text.
static void BM_RedactUrl(benchmark::State& state) {
    const QString url =
        QStringLiteral("https://panel.example/api/v1/client/subscribe?token=0123456789abcdef&flag=clash");
    for (auto _ : state) benchmark::DoNotOptimize(app_logger::redactUrl(url));
}
BENCHMARK(BM_RedactUrl);

BENCHMARK_MAIN();
