import QtQuick
import Tovra

// Placeholder until the page is built.
PlaceholderPage {
    title: "Reset password"
}
