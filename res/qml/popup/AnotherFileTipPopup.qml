import QtQuick 2.15
import Corva.ts 1.0
import CommonUI 1.0
import "../control"

// Three illustrated steps: finding a flat reference, or finding the second lens file.
ModalPopup {
    id: root

    enum Type { Plane, AnotherFile }

    property int popupType: AnotherFileTipPopup.Plane

    readonly property bool plane: popupType === AnotherFileTipPopup.Plane
    readonly property var steps: plane
        ? [["../../img/popup/planereferfile1.png", "popup.import_flat_valid_refer.tips1", "popup.import_flat_valid_refer.tips1.same_device_shoot_video"],
           ["../../img/popup/planereferfile2.png", "popup.import_flat_valid_refer.tips2", "popup.import_flat_valid_refer.tips2.inter_same_device_video"],
           ["../../img/popup/planereferfile3.png", "popup.import_flat_valid_refer.tips3", "popup.import_flat_valid_refer.tips3.past_same_device_video"]]
        : [["../../img/popup/anotherfiletip1.png", "popup.find_another_file.step1", "popup.find_another_file.step1.find_same_device_folder"],
           ["../../img/popup/anotherfiletip2.png", "popup.find_another_file.step2", "popup.find_another_file.step2.find_same_prefix"],
           ["../../img/popup/anotherfiletip3.png", "popup.find_another_file.step3", "popup.find_another_file.step3.add_different_video"]]

    width: 518

    contentItem: Column {
        spacing: 16
        PopupTitle {
            width: root.availableWidth
            popup: root
            text: TS.Str(root.plane ? "popup.import_flat_valid_refer" : "popup.find_another_file")
            onCloseClicked: root.close()
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            Repeater {
                model: root.steps
                delegate: Column {
                    width: 144
                    spacing: 8
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 148
                        height: 108
                        source: Qt.resolvedUrl(modelData[0])
                        sourceSize: Qt.size(148, 108)
                    }
                    CommonText {
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                        text: TS.Str(modelData[1])
                        font.pixelSize: CommonUI.sizeStandardFont
                        font.weight: Font.DemiBold
                    }
                    PopupText {
                        width: parent.width
                        font.pixelSize: CommonUI.sizeSmallFont
                        text: TS.Str(modelData[2])
                    }
                }
            }
        }
        Item {
            width: root.availableWidth
            height: okButton.height
            HelpLink {
                anchors.verticalCenter: parent.verticalCenter
                text: TS.Str(root.plane ? "popup.import_flat_valid_refer.help" : "popup.find_another_file.help")
            }
            CommonButton {
                id: okButton
                objectName: "anotherTipOk"
                anchors.right: parent.right
                type: CommonButton.Accent
                text: TS.Str(root.plane ? "popup.import_flat_valid_refer.ok" : "popup.find_another_file.ok")
                onClicked: root.close()
            }
        }
    }
}
