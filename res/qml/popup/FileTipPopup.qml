import QtQuick 2.15
import Corva.ts 1.0
import CommonUI 1.0
import "../control"

// How to find valid reference files for panoramic footage.
ModalPopup {
    id: root

    width: 518

    contentItem: Column {
        spacing: 8
        PopupTitle {
            width: root.availableWidth
            popup: root
            text: TS.Str("popup.panoramat_refer_file")
            onCloseClicked: root.close()
        }
        Repeater {
            model: ["popup.panoramat_refer_file.step1",
                    "popup.panoramat_refer_file.step1.same_device_shoot_video",
                    "popup.panoramat_refer_file.step1.inter_same_device_video",
                    "popup.panoramat_refer_file.step1.past_same_device_video",
                    "popup.panoramat_refer_file.step2",
                    "popup.panoramat_refer_file.find_same_device_video"]
            delegate: PopupText {
                width: root.availableWidth
                text: TS.Str(modelData)
                normalColor: index === 0 || index === 4 ? CommonUI.colorStandardBtnText
                                                        : CommonUI.rgba(237, 237, 240, 0.64)
            }
        }
        Item { width: 1; height: 16 }
        Item {
            width: root.availableWidth
            height: okButton.height
            HelpLink {
                anchors.verticalCenter: parent.verticalCenter
                text: TS.Str("popup.panoramat_refer_file.help")
            }
            CommonButton {
                id: okButton
                objectName: "fileTipOk"
                anchors.right: parent.right
                type: CommonButton.Accent
                text: TS.Str("popup.panoramat_refer_file.ok")
                onClicked: root.close()
            }
        }
    }
}
