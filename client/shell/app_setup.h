#pragma once
// The steps the entry point shares with the screenshot tool: what the process needs before
// its window, and the window itself.
#include <QString>
#include <QStringList>

class QQmlApplicationEngine;
class QQuickItem;
class QtWindowManager;

namespace app_setup {

// Whether the window draws with Qt Quick's software renderer: on a desktop without a
// graphics device, where OpenGL would run on the processor as well, only slower (the driver
// and its compiler loaded at the first show and kept, each shader compiled for the
// processor); never when a renderer was chosen (QT_QUICK_BACKEND, QSG_RHI_BACKEND).
bool drawsInSoftware(bool rendererChosen, const QString& platform, bool graphicsDevice);

// Whether Qt Quick draws on the GUI thread instead of a render thread of the window's own:
// without a graphics device, unless a render loop was chosen (QSG_RENDER_LOOP). There the
// processor draws either way, and a render thread only costs each show: the window and its
// thread are made anew, and the new thread loads every font the pages use again (each thread
// keeps fonts of its own) before the first frame, while the GUI thread has them loaded.
bool rendersOnGuiThread(bool loopChosen, bool graphicsDevice);

// The renderer and its loop (above), direct HTTP for every client, the application's name
// and font, the saved locale, the launch-at-login mark and the theme preference (the
// engine's wiring is the caller's, who owns the engine).
void prepareProcess(const QStringList& arguments);

// Loads the QML root into the engine and hands it to the window layer, which makes the
// window on first show; nullptr when the root did not load.
QQuickItem* loadRoot(QQmlApplicationEngine& engine, QtWindowManager& windows);

}  // namespace app_setup
