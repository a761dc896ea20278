import QtQuick 2.15
import Corva.ts 1.0
import CommonUI 1.0
import "control"
import "popup"

// Warns before closing the window while repairs or saves run, or while
// repaired videos are unsaved; its accent button confirms.
ModalPopup {
    id: root

    property string text: ""
    property string okText: TS.Str("popup.exit.ok")

    signal confirmed()

    width: 400
    backgroundColor: "#222226"
    backgroundRadius: 8

    background: Rectangle {
        color: "#222226"
        radius: 8
        border.width: 1
        border.color: CommonUI.rgba(77, 77, 82, 0.4)
    }

    contentItem: Column {
        spacing: 24
        CommonText {
            objectName: "exitWarnText"
            width: root.availableWidth
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: root.text
            font.pixelSize: CommonUI.sizeLargeFont
            font.weight: Font.DemiBold
        }
        Row {
            anchors.right: parent.right
            layoutDirection: CommonUI.isWin ? Qt.LeftToRight : Qt.RightToLeft
            spacing: 8
            CommonButton {
                objectName: "exitOk"
                type: CommonButton.Warn
                text: root.okText
                onClicked: {
                    root.close()
                    root.confirmed()
                }
            }
            CommonButton {
                objectName: "exitCancel"
                text: TS.Str("popup.exit.cancel")
                onClicked: root.close()
            }
        }
    }
}
