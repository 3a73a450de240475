import QtQuick
import Tovra

// A password input of the change-password sheet: the shared text field, every character a
// dot until its own eye button shows the text (each field keeps its own choice, all start
// hidden), and no predictive text, so no smart dashes or quotes replace what is typed.
IosStyleInput {
    obscure: true
    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
}
