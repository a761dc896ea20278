import QtQuick 2.15
import CommonUI 1.0

// One choice of several: a round mark that reports clicks through `clicked`
// and shows only the value it is bound to.
Item {
    id: root

    property bool checked: false
    property string text: ""
    property int fontSize: CommonUI.sizeSmallFont
    property color textColor: CommonUI.colorStandardBtnText
    readonly property bool hovered: area.containsMouse

    signal clicked()

    implicitWidth: ring.width + (label.visible ? 6 + label.implicitWidth : 0)
    implicitHeight: Math.max(ring.height, label.visible ? label.implicitHeight : 0)

    Rectangle {
        id: ring
        width: 16
        height: 16
        radius: 8
        anchors.verticalCenter: parent.verticalCenter
        color: "transparent"
        opacity: root.enabled ? 1 : 0.4
        border.width: root.checked ? 5 : 1.5
        border.color: root.checked || (root.hovered && root.enabled) ? "#FFD200" : "#4D4D52"
    }

    CommonText {
        id: label
        visible: root.text !== ""
        x: ring.width + 6
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: root.fontSize
        normalColor: root.textColor
        enabled: root.enabled
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            if (root.enabled)
                root.clicked()
        }
    }
}
