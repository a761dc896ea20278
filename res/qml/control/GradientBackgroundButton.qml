import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

// A button drawn on the brand gradient.
Button {
    id: root

    property int minimumW: CommonUI.widthAccentBtn
    property int fontSize: CommonUI.sizeSmallFont
    property url iconSource: ""
    property int iconSize: 16

    implicitWidth: Math.max(minimumW, row.implicitWidth + leftPadding + rightPadding)
    implicitHeight: CommonUI.heightStandardBtn
    leftPadding: 16
    rightPadding: 16
    hoverEnabled: true

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Image {
                visible: root.iconSource.toString() !== ""
                source: root.iconSource
                width: root.iconSize
                height: root.iconSize
                sourceSize: Qt.size(root.iconSize, root.iconSize)
                anchors.verticalCenter: parent.verticalCenter
            }
            CommonText {
                id: label
                text: root.text
                font.pixelSize: root.fontSize
                font.weight: Font.Medium
                enabled: root.enabled
                normalColor: CommonUI.colorAccentBtnText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: GradientBackground {
        enabled: root.enabled
        hovered: root.hovered
        pressed: root.pressed
    }

    CommonToolTip {
        visible: root.hovered && label.truncated
        text: root.text
    }
}
