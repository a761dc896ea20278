import QtQuick 2.15
import CommonUI 1.0
import "../control"

// One file row of a card: title, help icon, the path (or a hint), change and delete icons.
Item {
    id: root

    enum Type { ReferFile, DualFilePath, DualFileReferFile }

    // -1 is the main file row, which has no icons and is not clickable.
    property int rowType: -1
    property string title: ""
    property string pathText: ""
    property string hintText: ""
    property int titleWidth: 80
    property bool interactive: false

    signal helpClicked()
    signal pathClicked()
    signal deleteClicked()

    height: 28

    Rectangle {
        anchors.fill: parent
        visible: root.interactive
        radius: CommonUI.radiusSmall
        color: CommonUI.rgba(240, 245, 255, 0.04)
    }

    CommonText {
        id: titleText
        x: 8
        width: root.titleWidth
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignLeft
        text: root.title
        normalColor: CommonUI.colorStandardSubtext
    }

    Image {
        id: helpIcon
        objectName: "rowHelp"
        x: titleText.x + titleText.width + 4
        anchors.verticalCenter: parent.verticalCenter
        visible: root.rowType >= 0
        width: 14
        height: 14
        source: "../../img/footageinfo/tiphelpicon.svg"
        sourceSize: Qt.size(14, 14)
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.helpClicked()
        }
    }

    CommonLabel {
        id: pathLabel
        objectName: "rowPath"
        anchors.left: helpIcon.right
        anchors.leftMargin: 8
        anchors.right: icons.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignLeft
        elide: Text.ElideMiddle
        text: root.pathText !== "" ? root.pathText : root.hintText
        normalColor: root.pathText !== "" ? CommonUI.colorStandardBtnText : CommonUI.rgba(235, 235, 245, 0.25)
        MouseArea {
            anchors.fill: parent
            enabled: root.interactive
            cursorShape: root.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: root.pathClicked()
        }
    }

    Row {
        id: icons
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        visible: root.interactive

        Image {
            objectName: "rowChange"
            width: 16
            height: 16
            sourceSize: Qt.size(16, 16)
            source: changeArea.pressed ? "../../img/footageinfo/changefile_pressed.svg"
                  : changeArea.containsMouse ? "../../img/footageinfo/changefile_hover.svg"
                                             : "../../img/footageinfo/changefile.svg"
            MouseArea {
                id: changeArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.pathClicked()
            }
        }
        Image {
            objectName: "rowDelete"
            visible: root.pathText !== ""
            width: 16
            height: 16
            sourceSize: Qt.size(16, 16)
            source: "../../img/footageinfo/delete.svg"
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.deleteClicked()
            }
        }
    }
}
