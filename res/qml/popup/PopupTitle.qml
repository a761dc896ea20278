import QtQuick 2.15
import CommonUI 1.0
import "../control"

// A popup's title with its close icon; dragging the title moves the popup when allowed.
Item {
    id: root

    property var popup: null
    property string text: ""
    property url iconSource: ""
    property bool draggable: true
    property int closeIconSize: 16
    property int titleWidth: width - closeIconSize - 12

    signal closeClicked()

    implicitHeight: Math.max(titleText.implicitHeight, closeIconSize)

    MouseArea {
        property point pressPos: Qt.point(0, 0)
        anchors.fill: parent
        enabled: root.draggable && root.popup !== null
        onPressed: pressPos = Qt.point(mouse.x, mouse.y)
        onPositionChanged: {
            if (!pressed)
                return
            root.popup.x += mouse.x - pressPos.x
            root.popup.y += mouse.y - pressPos.y
        }
    }

    Row {
        spacing: 8
        Image {
            id: icon
            visible: root.iconSource.toString() !== ""
            width: 24
            height: 24
            source: root.iconSource
            sourceSize: Qt.size(24, 24)
        }
        CommonText {
            id: titleText
            width: root.titleWidth - (icon.visible ? icon.width + 8 : 0)
            anchors.verticalCenter: icon.visible ? icon.verticalCenter : undefined
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: root.text
            font.pixelSize: CommonUI.sizeLargeFont
            font.weight: Font.DemiBold
        }
    }

    Image {
        objectName: "popupClose"
        anchors.right: parent.right
        anchors.top: parent.top
        width: root.closeIconSize
        height: root.closeIconSize
        sourceSize: Qt.size(root.closeIconSize, root.closeIconSize)
        source: closeArea.pressed ? "../../img/popup/close_p.svg"
              : closeArea.containsMouse ? "../../img/popup/close_h.svg" : "../../img/popup/close.svg"
        MouseArea {
            id: closeArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.closeClicked()
        }
    }
}
