/*
 * Lets a test run window code with no real window and read back what was asked of it. The
 * overrides that act on the window go through record(), which logs the text and then throws if
 * failOn matches it. isVisible() answers from the flag that show() and hide() keep, and leaves no
 * entry in the log.
 */
#pragma once
// A window layer that records every call as a short text ("show", "ready 400x647 TOVRA",
// "preventClose on") and can fail on one of them. Installed for the lifetime of the object.
#include "platform/window_manager.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

class FakeWindowManager : public window_manager::WindowManager {
public:
    FakeWindowManager() { window_manager::setManager(this); }
    ~FakeWindowManager() override { window_manager::setManager(nullptr); }

    QStringList calls;
    // A call whose text starts with this fails.
    QString failOn;
    bool visible = false;

    // As a coroutine, a refusal thrown by record() is kept in the task and reaches the caller at
    // its co_await, not at the call.
    QCoro::Task<void> ensureInitialized() override {
        record(QStringLiteral("init"));
        co_return;
    }
    QCoro::Task<void> waitUntilReadyToShow(window_manager::WindowOptions o) override {
        record(QStringLiteral("ready %1x%2 %3").arg(o.size.width()).arg(o.size.height()).arg(o.title));
        co_return;
    }
    void setMaximizable(bool on) override { record(QStringLiteral("maximizable ") + onOff(on)); }
    void setResizable(bool on) override { record(QStringLiteral("resizable ") + onOff(on)); }
    void setPreventClose(bool on) override { record(QStringLiteral("preventClose ") + onOff(on)); }
    void show() override {
        // Recorded before the flag changes, so a refused show leaves visible as it was.
        record(QStringLiteral("show"));
        visible = true;
    }
    void focus() override { record(QStringLiteral("focus")); }
    void hide() override {
        record(QStringLiteral("hide"));
        visible = false;
    }
    void minimize() override { record(QStringLiteral("minimize")); }
    void setSkipTaskbar(bool skip) override { record(QStringLiteral("skipTaskbar ") + onOff(skip)); }
    bool isVisible() const override { return visible; }
    void requestFrame() override { record(QStringLiteral("frame")); }
    void destroy() override { record(QStringLiteral("destroy")); }

    // Compares whole entries: "ready" does not find "ready 400x647 TOVRA".
    bool called(const QString& text) const { return calls.contains(text); }

private:
    static QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }
    void record(const QString& text) {
        calls << text;
        // The entry is already logged when this throws, so a refused call still counts as called.
        // The empty check matters because every text starts with an empty string.
        if (!failOn.isEmpty() && text.startsWith(failOn))
            throw std::runtime_error("window layer refused " + text.toStdString());
    }
};
