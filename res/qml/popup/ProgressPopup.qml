import QtQuick 2.15
import CommonUI 1.0
import "../control"

// A title, a line of text, a progress bar and one button.
ModalPopup {
    id: root

    property string title: ""
    property string text: ""
    property int percent: 0
    property string buttonText: ""

    signal buttonClicked()

    width: 400
    height: 200

    contentItem: Item {
        PopupTitle {
            id: title
            width: parent.width
            popup: root
            draggable: false
            text: root.title
            onCloseClicked: root.close()
        }
        PopupText {
            id: info
            objectName: "progressInfo"
            anchors.top: title.bottom
            anchors.topMargin: 12
            width: parent.width
            elide: Text.ElideMiddle
            wrapMode: Text.NoWrap
            text: root.text
        }
        CommonProgressBar {
            objectName: "progressBar"
            anchors.top: info.bottom
            anchors.topMargin: 16
            width: 336
            value: root.percent
        }
        CommonButton {
            objectName: "progressButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            text: root.buttonText
            onClicked: root.buttonClicked()
        }
    }
}
