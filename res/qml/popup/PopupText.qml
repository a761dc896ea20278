import QtQuick 2.15
import CommonUI 1.0
import "../control"

// The body text of a popup.
CommonText {
    horizontalAlignment: Text.AlignLeft
    verticalAlignment: Text.AlignTop
    wrapMode: Text.Wrap
    elide: Text.ElideNone
    font.pixelSize: CommonUI.sizeStandardFont
    normalColor: CommonUI.rgba(237, 237, 240, 0.64)
}
