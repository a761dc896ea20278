import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

// A check box that reports clicks through `toggled` and shows only the value it is bound to.
Item {
    id: root

    property bool checked: false
    property string text: ""
    property int maximumW: 400
    property int fontSize: CommonUI.sizeSmallFont
    property color textColor: CommonUI.colorStandardBtnText
    readonly property bool hovered: area.containsMouse

    signal toggled()

    implicitWidth: Math.min(maximumW, box.width + (label.visible ? 6 + label.implicitWidth : 0))
    implicitHeight: Math.max(box.height, label.visible ? label.implicitHeight : 0)

    CheckBox {
        id: control
        visible: false
        checked: root.checked
        enabled: root.enabled
    }

    Rectangle {
        id: box
        width: 16
        height: 16
        radius: CommonUI.radiusSmall
        anchors.verticalCenter: label.lineCount > 1 ? undefined : parent.verticalCenter
        y: label.lineCount > 1 ? 1 : (parent.height - height) / 2
        color: root.checked ? "#FFD200" : "#4D4D52"
        opacity: root.enabled ? 1 : 0.4
        border.width: root.hovered && root.enabled ? 1 : 0
        border.color: "#FFD200"

        Image {
            anchors.centerIn: parent
            visible: root.checked
            source: "../../img/footageinfo/select.svg"
            width: 12
            height: 12
            sourceSize: Qt.size(12, 12)
        }
    }

    CommonText {
        id: label
        visible: root.text !== ""
        x: box.width + 6
        width: Math.min(implicitWidth, root.maximumW - box.width - 6)
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        wrapMode: Text.Wrap
        elide: Text.ElideNone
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
                root.toggled()
        }
    }
}
