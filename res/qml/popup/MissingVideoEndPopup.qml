import QtQuick 2.15
import Corva.ts 1.0
import CommonUI 1.0
import "../control"

// About imported footage that may lack a file: a video not recognised as a
// camera's recording, or one lens of a camera's dual-lens recording alone.
ModalPopup {
    id: root

    property bool notRemind: false
    property bool loneLens: false

    width: 400

    contentItem: Column {
        spacing: 0
        PopupTitle {
            objectName: "missingEndTitle"
            width: root.availableWidth
            popup: root
            text: TS.Str(root.loneLens ? "popup.lone_lens" : "popup.miss_file_end")
            onCloseClicked: root.close()
        }
        Item { width: 1; height: 8 }
        PopupText {
            objectName: "missingEndText"
            width: root.availableWidth
            text: TS.Str(root.loneLens ? "popup.lone_lens.add_other_lens" : "popup.miss_file_end.file_type_user_judge")
        }
        Item { width: 1; height: 16 }
        CommonCheckBox {
            objectName: "notRemindBox"
            maximumW: root.availableWidth
            checked: root.notRemind
            text: TS.Str("popup.miss_file_end.not_remind")
            onToggled: {
                root.notRemind = !root.notRemind
                if (root.notRemind)
                    FootageViewModel.notRemindMissingFileEndPopup()
                else
                    FootageViewModel.remindMissingFileEndPopup()
            }
        }
        Item { width: 1; height: 24 }
        Item {
            width: root.availableWidth
            height: okButton.height
            HelpLink {
                anchors.verticalCenter: parent.verticalCenter
                text: TS.Str("popup.miss_file_end.help")
            }
            CommonButton {
                id: okButton
                objectName: "missingEndOk"
                anchors.right: parent.right
                type: CommonButton.Accent
                text: TS.Str("popup.miss_file_end.ok")
                onClicked: root.close()
            }
        }
    }
}
