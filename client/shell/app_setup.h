#pragma once
// The steps the entry point shares with the screenshot tool: what the process needs before
// its window, and the window itself.
#include <QStringList>

class QQmlApplicationEngine;
class QQuickItem;
class QtWindowManager;

namespace app_setup {

// Direct HTTP for every client, the application's name and font, the saved locale, the
// launch-at-login mark and the theme preference (the engine's wiring is the caller's, who
// owns the engine).
void prepareProcess(const QStringList& arguments);

// Loads the QML root into the engine and hands it to the window layer, which makes the
// window on first show; nullptr when the root did not load.
QQuickItem* loadRoot(QQmlApplicationEngine& engine, QtWindowManager& windows);

}  // namespace app_setup
