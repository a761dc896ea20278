import QtQuick 2.15
import CommonUI 1.0

// A text that shows itself as a tool tip while hovered when it is elided or has its own tip.
CommonText {
    id: root

    property string toolTipText: ""
    readonly property bool containsMouse: hoverArea.containsMouse

    MouseArea {
        id: hoverArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }

    CommonToolTip {
        visible: hoverArea.containsMouse && (root.truncated || (root.toolTipText !== "" && root.toolTipText !== root.text))
        text: root.toolTipText !== "" ? root.toolTipText : root.text
    }
}
