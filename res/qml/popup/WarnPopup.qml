import QtQuick 2.15
import Corva.ts 1.0
import CommonUI 1.0
import "../control"

// The import warnings: repeated files, unsupported files, or both.
ModalPopup {
    id: root

    enum Type { RepeatFile, UnSupportedFile, RepeatAndUnSupportedFile }

    property int popupType: WarnPopup.RepeatFile
    property int repeatFileCount: 0

    readonly property bool singleRepeat: popupType === WarnPopup.RepeatFile && repeatFileCount <= 1
    readonly property string titleText: popupType === WarnPopup.UnSupportedFile ? TS.Str("popup.file_type_not_supported")
                                      : popupType === WarnPopup.RepeatAndUnSupportedFile ? TS.Str("popup.import_error")
                                      : singleRepeat ? TS.Str("popup.file_already_exists") : TS.Str("popup.import_repeat_files")
    readonly property string bodyText: popupType === WarnPopup.UnSupportedFile ? TS.Str("popup.file_type_not_supported.support_repair_type")
                                     : popupType === WarnPopup.RepeatAndUnSupportedFile
                                       ? TS.Str("popup.import_error.unsupported_and_%1repeat_error").arg(repeatFileCount)
                                     : singleRepeat ? "" : TS.Str("popup.import_repeat_files.%1files_already_exists").arg(repeatFileCount)
    readonly property string buttonText: popupType === WarnPopup.UnSupportedFile ? TS.Str("popup.file_type_not_supported.ok")
                                       : popupType === WarnPopup.RepeatAndUnSupportedFile ? TS.Str("popup.import_error.ok")
                                       : singleRepeat ? TS.Str("popup.file_already_exists.ok") : TS.Str("popup.import_repeat_files.ok")

    width: 400
    height: singleRepeat ? 124 : popupType === WarnPopup.RepeatAndUnSupportedFile ? 220 : 172

    contentItem: Item {
        PopupTitle {
            id: title
            width: parent.width
            popup: root
            text: root.titleText
            iconSource: "../../img/popup/warn.svg"
            onCloseClicked: root.close()
        }
        PopupText {
            objectName: "warnText"
            anchors.top: title.bottom
            anchors.topMargin: 8
            anchors.bottom: button.top
            anchors.bottomMargin: 8
            width: parent.width
            visible: root.bodyText !== ""
            text: root.bodyText
        }
        CommonButton {
            id: button
            objectName: "warnOk"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            type: CommonButton.Warn
            text: root.buttonText
            onClicked: root.close()
        }
    }
}
