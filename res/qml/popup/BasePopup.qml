import QtQuick 2.15
import CommonUI 1.0
import "../control"

// A question with an accent (warning) button and a second button, each running its callback.
ModalPopup {
    id: root

    property string title: ""
    property string text: ""
    property string okText: ""
    property string closeText: ""
    property var okFunc: null
    property var closeFunc: null

    function openPopup(okFunction, closeFunction) {
        okFunc = okFunction === undefined ? null : okFunction
        closeFunc = closeFunction === undefined ? null : closeFunction
        open()
    }

    function finish(callback) {
        okFunc = null
        closeFunc = null
        close()
        if (callback)
            callback()
    }

    width: 400
    padding: 20

    contentItem: Column {
        spacing: 0
        PopupTitle {
            width: root.availableWidth
            titleWidth: 324
            popup: root
            draggable: false
            text: root.title
            onCloseClicked: root.close()
        }
        Item { width: 1; height: 8 }
        PopupText {
            width: root.availableWidth
            text: root.text
        }
        Item { width: 1; height: 32 }
        Row {
            anchors.right: parent.right
            layoutDirection: CommonUI.isWin ? Qt.LeftToRight : Qt.RightToLeft
            spacing: 8
            CommonButton {
                objectName: "popupOk"
                type: CommonButton.Warn
                text: root.okText
                onClicked: root.finish(root.okFunc)
            }
            CommonButton {
                objectName: "popupCancel"
                text: root.closeText
                onClicked: root.finish(root.closeFunc)
            }
        }
    }
}
