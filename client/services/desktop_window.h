#pragma once
// The client's one window: fixed at 400 x 647, centred, titled, not maximisable or
// resizable, with its close button intercepted (the start-up decides what a close means).
#include <QString>

#include <QCoro/QCoroTask>

namespace desktop_window {

inline constexpr int kWidth = 400;
inline constexpr int kHeight = 647;

// Completes when the window is ready; shows and focuses it when show is true.
QCoro::Task<void> setupDesktopWindow(QString title, bool show);

}  // namespace desktop_window
