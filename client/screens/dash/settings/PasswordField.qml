import QtQuick
import Tovra

// A password input: the text hidden as dots until its own eye button shows it; each field
// keeps its own choice.
IosStyleInput {
    obscure: true
    inputMethodHints: Qt.ImhNoAutoUppercase
}
