import QtQuick 2.15
import CommonUI 1.0

// A background whose colour follows the state of its control.
Rectangle {
    id: root

    property bool hovered: false
    property bool pressed: false
    property color normalColor: CommonUI.colorStandardBtn
    property color hoverColor: normalColor
    property color pressColor: hoverColor
    property color disableColor: normalColor

    radius: CommonUI.radiusStandard
    color: !enabled ? disableColor : pressed ? pressColor : hovered ? hoverColor : normalColor

    Behavior on color {
        ColorAnimation { duration: CommonUI.durationAnimationFast }
    }
}
