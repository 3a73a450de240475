#pragma once
// The desktop's ways back, as a phone's back button works: Esc, Backspace and the mouse's
// back button close the open sheet, and without one go back on a sub-page as its back arrow
// does. The scene sees each key first, so a text field keeps its Backspace and an open menu
// its Esc; a held key goes back once.
class QEvent;
class QWindow;

namespace back_keys {

// Handles one event sent to the window; true when it was taken (delivered here or used).
bool handle(QWindow* window, QEvent* event);

}  // namespace back_keys
