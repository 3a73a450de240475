import QtQuick
import Tovra

// Placeholder until the sheet is built.
PlaceholderSheet {
    title: "Pick apps"
}
