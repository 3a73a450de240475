#pragma once
// Records every process job and answers from a queue of scripted results (a default one
// when the queue is empty). Installed for the lifetime of the object.
#include "platform/process_runner.h"

#include <deque>
#include <functional>
#include <variant>
#include <vector>

class FakeProcessRunner : public process_runner::ProcessRunner {
public:
    struct Timeout {};
    struct StartFailure {};
    using Answer = std::variant<process_runner::ProcessResult, Timeout, StartFailure>;

    FakeProcessRunner() { process_runner::setRunner(this); }
    ~FakeProcessRunner() override { process_runner::setRunner(nullptr); }

    std::vector<process_runner::ProcessSpec> calls;
    std::deque<Answer> answers;
    process_runner::ProcessResult fallback{0, {}, {}};
    // When set, picks the answer from the job instead of the queue.
    std::function<Answer(const process_runner::ProcessSpec&)> responder;

    static process_runner::ProcessResult result(int code, QByteArray out = {}, QByteArray err = {}) {
        return {code, std::move(out), std::move(err)};
    }

    QCoro::Task<process_runner::ProcessResult> run(process_runner::ProcessSpec job) override {
        calls.push_back(job);
        Answer answer = fallback;
        if (responder) {
            answer = responder(job);
        } else if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (std::holds_alternative<Timeout>(answer)) throw process_runner::ProcessTimeoutError("timed out");
        if (std::holds_alternative<StartFailure>(answer)) throw process_runner::ProcessStartError("not started");
        co_return std::get<process_runner::ProcessResult>(answer);
    }
};
