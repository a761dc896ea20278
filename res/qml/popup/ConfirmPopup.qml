import QtQuick 2.15
import Corva.ts 1.0
import CommonUI 1.0
import "../control"

// The confirmations asked before removing, cancelling or repairing with files missing.
ModalPopup {
    id: root

    enum Type { RemoveAll, CloseAllRepair, CloseAllSave, MissingNecessaryFiles, SingleMissingNecessaryFiles }

    property int popupType: ConfirmPopup.RemoveAll
    property bool isUnrepairBar: true
    property int missNecessaryFileCount: 0
    property int missNecessaryFileIndex: -1
    // The user chose the accent button of this opening.
    property bool accepted: false

    readonly property bool missing: popupType === ConfirmPopup.MissingNecessaryFiles
                                    || popupType === ConfirmPopup.SingleMissingNecessaryFiles
    readonly property string titleText: missing ? TS.Str("popup.%1panorama_miss_necessary").arg(missNecessaryFileCount)
                                      : popupType === ConfirmPopup.RemoveAll ? TS.Str("pupup.remove_all")
                                      : popupType === ConfirmPopup.CloseAllRepair ? TS.Str("popup.close_repair_all")
                                                                                  : TS.Str("popup.close_save_all")
    readonly property string bodyText: missing ? TS.Str("popup.panorama_miss_necessary. panorama_need_importing_file")
                                     : popupType === ConfirmPopup.RemoveAll
                                       ? TS.Str(isUnrepairBar ? "pupup.remove_all.delete_repair_all_files"
                                                              : "popup.remove_all.delete_completed_repair_all_files")
                                     : popupType === ConfirmPopup.CloseAllRepair ? TS.Str("popup.close_repair_all.unrepair_not_repair")
                                                                                 : TS.Str("popup.close_save_all.unsave_not_save")
    readonly property string rightText: missing ? TS.Str("popup.panorama_miss_necessary.repair")
                                      : popupType === ConfirmPopup.RemoveAll ? TS.Str("pupup.remove_all.close")
                                      : popupType === ConfirmPopup.CloseAllRepair ? TS.Str("popup.close_repair_all.close")
                                                                                  : TS.Str("popup.close_save_all.close")
    readonly property string accentText: missing ? TS.Str("popup.panorama_miss_necessary.add")
                                       : popupType === ConfirmPopup.RemoveAll ? TS.Str("pupup.remove_all.ok")
                                       : popupType === ConfirmPopup.CloseAllRepair ? TS.Str("popup.close_repair_all.ok")
                                                                                   : TS.Str("popup.close_save_all.ok")

    signal removAllRepairComConfirm()
    signal removAllUnRepairConfirm()
    signal closeAllRepairConfirm()
    signal closeAllSaveConfirm()
    signal missNecessaryFileConfirm()
    signal singleMissNecessaryFileConfirm(int index)
    // "Add files": the reference dialog of the row that lacks a file.
    signal addMissingFiles(int index)

    function rightClicked() {
        close()
        if (popupType === ConfirmPopup.MissingNecessaryFiles)
            missNecessaryFileConfirm()
        else if (popupType === ConfirmPopup.SingleMissingNecessaryFiles)
            singleMissNecessaryFileConfirm(missNecessaryFileIndex)
    }

    function accentClicked() {
        accepted = true
        close()
        if (popupType === ConfirmPopup.RemoveAll) {
            if (isUnrepairBar)
                removAllUnRepairConfirm()
            else
                removAllRepairComConfirm()
        } else if (popupType === ConfirmPopup.CloseAllRepair) {
            closeAllRepairConfirm()
        } else if (popupType === ConfirmPopup.CloseAllSave) {
            closeAllSaveConfirm()
        } else if (missing) {
            addMissingFiles(missNecessaryFileIndex)
        }
    }

    width: 400

    onOpened: accepted = false
    // Asking to cancel all repairs holds the queue; any answer but yes lets it go on.
    onClosed: {
        if (popupType === ConfirmPopup.CloseAllRepair && !accepted)
            FootageViewModel.keepRepairing()
    }

    contentItem: Column {
        spacing: 0
        PopupTitle {
            width: root.availableWidth
            popup: root
            text: root.titleText
            onCloseClicked: root.close()
        }
        Item { width: 1; height: 8 }
        PopupText {
            width: root.availableWidth
            text: root.bodyText
        }
        Item { width: 1; height: 32 }
        Row {
            anchors.right: parent.right
            layoutDirection: CommonUI.isWin ? Qt.LeftToRight : Qt.RightToLeft
            spacing: 8
            CommonButton {
                objectName: "confirmAccent"
                type: CommonButton.Accent
                text: root.accentText
                onClicked: root.accentClicked()
            }
            CommonButton {
                objectName: "confirmRight"
                text: root.rightText
                onClicked: root.rightClicked()
            }
        }
    }
}
