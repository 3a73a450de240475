import QtQuick
import Tovra

// The Windows build has no browser engine: the chat opens in the user's browser and the
// chat page is never shown, so the web view's place stays empty.
Item {
    property CrispChatPageState chat: null
}
