import QtQuick 2.15
import Corva.ts 1.0
import CommonUI 1.0
import "../../control"
import ".."

// The settings panel.
ModalPopup {
    id: root

    signal thumbnailClicked()

    width: 480
    padding: 0
    backgroundColor: "#25262A"
    backgroundRadius: 12

    // The figure is measured afresh each time the panel shows it.
    onOpened: AppSetting.refreshCacheSize()

    contentItem: Item {
        implicitHeight: content.y + content.height + 24

        CommonText {
            id: title
            x: 24
            y: 16
            height: 28
            text: TS.Str("settings.title")
            font.pixelSize: CommonUI.sizeLargeFont
            font.weight: Font.DemiBold
        }
        Image {
            objectName: "settingsClose"
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 8
            width: 16
            height: 16
            sourceSize: Qt.size(16, 16)
            source: closeArea.pressed ? "../../../img/popup/close_p.svg"
                  : closeArea.containsMouse ? "../../../img/popup/close_h.svg" : "../../../img/popup/close.svg"
            MouseArea {
                id: closeArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.close()
            }
        }
        // Below the panel, where it covers none of its rows.
        CommonToast {
            id: toast
            objectName: "settingsToast"
            z: 10
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.bottom
            anchors.topMargin: 12
        }
        SettingsContent {
            id: content
            x: 24
            anchors.top: title.bottom
            anchors.topMargin: 24
            width: parent.width - 48
            onShowToast: toast.show(text, 3000)
            onThumbnailClicked: root.thumbnailClicked()
        }
    }
}
