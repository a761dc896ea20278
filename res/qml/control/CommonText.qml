import QtQuick 2.15
import CommonUI 1.0

// Text in the interface font whose colour follows the bound hovered and pressed flags.
Text {
    id: root

    property bool hovered: false
    property bool pressed: false
    property color normalColor: CommonUI.colorStandardBtnText
    property color hoverColor: normalColor
    property color pressColor: normalColor
    property color disableColor: CommonUI.colorStandardBtnTextDisable

    font.family: CommonUI.getFontFamily()
    font.pixelSize: CommonUI.sizeSmallFont
    font.weight: Font.Normal
    color: !enabled ? disableColor : pressed ? pressColor : hovered ? hoverColor : normalColor
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight

    Behavior on color {
        ColorAnimation { duration: CommonUI.durationAnimationFast }
    }
}
