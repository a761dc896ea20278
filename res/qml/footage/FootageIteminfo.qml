import QtQuick 2.15
import Corva.ts 1.0
import BaseRepairUnit 1.0
import SaveError 1.0
import CommonUI 1.0
import "../control"

// The details beside a card's thumbnail: file rows, then the repair or save state and its action.
Item {
    id: root

    property int rowIndex: -1
    property string path: ""
    property string referPath: ""
    property string dualPath: ""
    property string dualReferPath: ""
    property bool dualSupport: false
    property bool isUnknownVideo: false
    property int status: BaseRepairUnit.UnRepair
    property int progress: 0
    property int repairError: 0
    property string repairFailureReason: ""
    // The step a running repair is in (BaseRepairUnit.RepairStep).
    property int repairStep: 0
    property int saveStatus: BaseRepairUnit.UnSave
    property int saveProgress: 0
    property int saveError: 0
    property var savedFiles: []
    property string saveFailureReason: ""
    property bool enableStab: false
    // The footage's own camera data does not rule its stabilisation out.
    property bool stabOffered: false
    // Why a repaired result lacks the stabilisation it asked for; 0 when it does not.
    property int stabLeftOutReason: 0

    readonly property bool repaired: status === BaseRepairUnit.RepairSuccess
    readonly property bool busy: status === BaseRepairUnit.Repairing || status === BaseRepairUnit.WaitRepair
    // A repair that could not start (a reference is missing) says why, without
    // "repair failed": a row whose inputs were judged, or whose repair failed
    // before anything was tried.
    readonly property bool notStarted: repairError !== 0 && !FootageViewModel.checkRepairErrorCancel(repairError)
                                       && (status === BaseRepairUnit.UnRepair
                                           || (status === BaseRepairUnit.RepairFailed
                                               && FootageViewModel.checkRepairNotStarted(repairError)))
    readonly property bool failedWithError: status === BaseRepairUnit.RepairFailed && !notStarted
                                            && !FootageViewModel.checkRepairErrorCancel(repairError)
    // A video that plays as it is needs no repair: good news, not a failure.
    readonly property bool notDamaged: notStarted && repairError === 911
    readonly property bool messageShown: failedWithError || notStarted
    // The footage file itself cannot serve a repair (unreadable, empty, no recording in it).
    readonly property bool unusable: notStarted && FootageViewModel.checkRepairFileUnusable(repairError)
    // The lines that long messages add beyond one line, which the card grows by.
    readonly property int messageExtraHeight: (failRow.visible ? failRow.height - 16 : 0)
                                              + (savedRow.visible ? savedRow.height - 28 : 0)
                                              + (savedEarlierText.visible ? savedEarlierText.height + 8 : 0)
                                              + (leftOutRow.visible ? leftOutRow.height + 8 : 0)
    // What good saves put on disk stays the card's, whatever a later attempt did.
    readonly property bool hasSavedFiles: savedFiles.length > 0
    readonly property string savedText: TS.Str("footageitem.save_success") + ": "
                                        + CommonUI.breakablePath(savedFiles.join(", "))
    // The second lens's reference row, only where a second lens file is there to use it.
    readonly property bool showDualRefer: !repaired && dualPath !== ""
    // With two reference rows each names its lens.
    readonly property var titles: [TS.Str("footageitem.pano.main_path"), TS.Str("footageitem.pano.another_path"),
                                   TS.Str(showDualRefer ? "footageitem.pano.refer_file_first_lens"
                                                        : "footageitem.pano.refer_file"),
                                   TS.Str("footageitem.pano.refer_file_second_lens")]
    readonly property var stepKeys: ["", "footageitem.step.rebuild", "footageitem.step.export", "footageitem.step.stabilise"]
    function textWidth(text) {
        return QmlHelper.getTextWidth(CommonUI.getFontFamily(), CommonUI.sizeSmallFont, text)
    }
    // A little slack over the measured width, so that the widest title is never elided.
    readonly property int titleWidth: 4 + Math.max(textWidth(titles[0]), textWidth(titles[1]), textWidth(titles[2]),
                                                   showDualRefer ? textWidth(titles[3]) : 0)

    signal openReferDialog(int rowType)
    signal saveClicked()

    function referIsDual() {
        return (dualSupport && !isUnknownVideo) || (isUnknownVideo && dualPath !== "")
    }

    function startRepairClicked() {
        if (isUnknownVideo && ((dualPath !== "" && (referPath === "" || dualReferPath === ""))
                               || (dualPath === "" && referPath !== "" && dualReferPath !== ""))) {
            FootageViewModel.openSingleMissNecessaryFilePopup(rowIndex)
            return
        }
        FootageViewModel.startRepair(rowIndex)
    }

    Column {
        id: rows
        width: parent.width
        spacing: 8

        FootageItemRowInfo {
            objectName: "mainRow"
            width: parent.width
            title: root.titles[0]
            titleWidth: root.titleWidth
            pathText: root.path
        }

        FootageItemRowInfo {
            objectName: "dualRow"
            width: parent.width
            visible: root.dualSupport && !root.repaired
            rowType: FootageItemRowInfo.DualFilePath
            title: root.titles[1]
            titleWidth: root.titleWidth
            pathText: root.dualPath
            hintText: TS.Str(root.isUnknownVideo ? "footageItem.unknown.add_another_path"
                                                 : "footageitem.pano.add_another_path")
            interactive: !root.busy
            onHelpClicked: FootageViewModel.openAnotherFileTipPopup()
            onPathClicked: root.openReferDialog(rowType)
            onDeleteClicked: FootageViewModel.dualFileEmpty(root.rowIndex)
        }

        FootageItemRowInfo {
            objectName: "referRow"
            width: parent.width
            visible: !root.repaired
            rowType: FootageItemRowInfo.ReferFile
            title: root.titles[2]
            titleWidth: root.titleWidth
            pathText: root.referPath
            hintText: TS.Str(!root.dualSupport ? "footageitem.plane.add_valid_flat_video"
                             : root.isUnknownVideo ? "footageItem.unknown.add_refer_file"
                                                   : "footageitem.pano.add_valid_two_pano_video")
            interactive: !root.busy
            onHelpClicked: {
                if (root.referIsDual())
                    FootageViewModel.openFileTipPopup()
                else
                    FootageViewModel.openPlaneFileTipPopup()
            }
            onPathClicked: root.openReferDialog(rowType)
            onDeleteClicked: FootageViewModel.removeReferFile(root.rowIndex, "")
        }

        FootageItemRowInfo {
            objectName: "dualReferRow"
            width: parent.width
            visible: root.showDualRefer
            rowType: FootageItemRowInfo.DualFileReferFile
            title: root.titles[3]
            titleWidth: root.titleWidth
            pathText: root.dualReferPath
            hintText: TS.Str(root.dualSupport && root.isUnknownVideo ? "footageItem.unknown.add_dual_refer_file"
                                                                      : "footageitem.pano.add_valid_two_pano_video")
            interactive: !root.busy
            onHelpClicked: {
                if (root.referIsDual())
                    FootageViewModel.openFileTipPopup()
                else
                    FootageViewModel.openPlaneFileTipPopup()
            }
            onPathClicked: root.openReferDialog(rowType)
            onDeleteClicked: FootageViewModel.removeDualReferFile(root.rowIndex, "")
        }

        // Repairing or waiting.
        Item {
            objectName: "repairingRow"
            width: parent.width
            height: 28
            visible: root.busy

            Image {
                id: pendingIcon
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                visible: root.status === BaseRepairUnit.WaitRepair
                width: 16
                height: 16
                source: "../../img/footageinfo/statustip/pendingrepair.svg"
                sourceSize: Qt.size(16, 16)
                Timer {
                    interval: 1
                    repeat: true
                    running: pendingIcon.visible
                    onTriggered: pendingIcon.rotation = (pendingIcon.rotation + 1) % 360
                }
            }
            CommonProgressBar {
                objectName: "repairProgress"
                anchors.left: parent.left
                anchors.right: progressText.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: root.status === BaseRepairUnit.Repairing
                value: root.progress
            }
            CommonText {
                id: progressText
                objectName: "repairProgressText"
                anchors.right: cancelRepair.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                // The running step by name, then how far the whole repair is.
                text: root.status !== BaseRepairUnit.Repairing ? TS.Str("footageitem.pending_repair")
                    : (root.repairStep > 0 && root.repairStep < root.stepKeys.length
                       ? TS.Str(root.stepKeys[root.repairStep]) + " " : "") + Math.floor(root.progress) + "%"
                normalColor: root.status === BaseRepairUnit.WaitRepair ? CommonUI.rgb(255, 210, 0)
                                                                        : CommonUI.colorStandardBtnText
            }
            CommonButton {
                id: cancelRepair
                objectName: "cancelRepairButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                minimumW: 88
                text: TS.Str("footageitem.repair_cancel")
                onClicked: FootageViewModel.closeRepair(root.rowIndex)
            }
        }

        // Not repaired, or failed: the stabilisation switch and the repair button.
        Item {
            objectName: "repairRow"
            width: parent.width
            height: 28
            visible: root.status === BaseRepairUnit.UnRepair || root.status === BaseRepairUnit.RepairFailed

            CommonCheckBox {
                id: stabBox
                objectName: "stabCheckBox"
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: root.dualSupport && root.stabOffered && !root.unusable
                checked: root.enableStab
                text: TS.Str("footageitem.repair_anti-shake")
                onToggled: FootageViewModel.changedEnableStab(root.rowIndex, !root.enableStab)
            }
            Image {
                anchors.left: stabBox.right
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                visible: stabBox.visible
                width: 14
                height: 14
                source: "../../img/footageinfo/tiphelpicon.svg"
                sourceSize: Qt.size(14, 14)
                MouseArea {
                    id: stabHelpArea
                    anchors.fill: parent
                    hoverEnabled: true
                }
                CommonToolTip {
                    visible: stabHelpArea.containsMouse
                    text: TS.Str("footageitem.stab_tooltips")
                }
            }
            CommonButton {
                objectName: "repairButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                type: CommonButton.Accent
                minimumW: 88
                enabled: !root.unusable
                text: TS.Str(root.status === BaseRepairUnit.RepairFailed && !root.notStarted ? "footageitem.re_repair"
                                                                                          : "footageitem.repair")
                onClicked: root.startRepairClicked()
            }
        }

        // Repaired and not saving.
        Item {
            id: savedRow
            objectName: "savedRow"
            width: parent.width
            height: Math.max(28, saveStateText.implicitHeight + 8)
            visible: root.repaired && root.saveStatus !== BaseRepairUnit.Saving

            readonly property bool saveFailed: root.saveStatus === BaseRepairUnit.SaveFailed
                                               && root.saveError !== SaveError.Cancel

            Image {
                id: saveStateIcon
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                sourceSize: Qt.size(16, 16)
                source: parent.saveFailed ? "../../img/footageinfo/statustip/unsuccessful.svg"
                      : root.hasSavedFiles || root.saveStatus === BaseRepairUnit.SaveSuccess
                        ? "../../img/footageinfo/statustip/success.svg"
                        : "../../img/footageinfo/statustip/repairsuccess.svg"
            }
            CommonLabel {
                id: saveStateText
                objectName: "saveStateText"
                anchors.left: saveStateIcon.right
                anchors.leftMargin: 8
                anchors.right: saveButton.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                elide: Text.ElideNone
                // Failures name the file and the system's reason; a saved card says where the files went.
                text: parent.saveFailed ? TS.Str("footageitem.save_fail") + ", " + TS.Str(FootageViewModel.getSaveErrorText(root.saveError))
                                          + (root.saveFailureReason !== "" ? " (" + CommonUI.breakablePath(root.saveFailureReason) + ")" : "")
                    : root.hasSavedFiles ? root.savedText
                    : root.saveStatus === BaseRepairUnit.SaveSuccess ? TS.Str("footageitem.save_success")
                                                                     : TS.Str("footageitem.repair_success")
                normalColor: parent.saveFailed ? CommonUI.rgb(250, 104, 100)
                           : root.hasSavedFiles || root.saveStatus === BaseRepairUnit.SaveSuccess ? CommonUI.rgb(27, 200, 100)
                                                                                                   : CommonUI.rgba(237, 237, 240, 0.64)
            }
            CommonButton {
                id: saveButton
                objectName: "saveButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                type: CommonButton.Accent
                minimumW: 88
                text: TS.Str(root.saveStatus === BaseRepairUnit.SaveFailed ? "footageitem.re_save" : "footageitem.save")
                onClicked: {
                    Report.toolButton(root.saveStatus === BaseRepairUnit.SaveFailed ? "resave" : "save")
                    root.saveClicked()
                }
            }
        }

        // A failed attempt after good saves: the files of those are still there.
        CommonLabel {
            id: savedEarlierText
            objectName: "savedEarlierText"
            x: 32
            width: parent.width - x - 100
            visible: savedRow.visible && savedRow.saveFailed && root.hasSavedFiles
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            elide: Text.ElideNone
            text: root.savedText
            normalColor: CommonUI.rgb(27, 200, 100)
        }

        // The stabilisation asked for is not in the result: why, and that the rebuilt video is it.
        Row {
            id: leftOutRow
            objectName: "leftOutRow"
            x: 8
            width: parent.width - x - 100
            height: Math.max(16, leftOutText.implicitHeight)
            spacing: 8
            visible: root.repaired && root.stabLeftOutReason !== 0

            Image {
                width: 16
                height: 16
                source: "../../img/popup/warn.svg"
                sourceSize: Qt.size(16, 16)
            }
            CommonLabel {
                id: leftOutText
                objectName: "leftOutText"
                width: parent.width - 24
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                text: TS.Str("footageitem.stab_left_out") + ", "
                      + TS.Str(FootageViewModel.getRepairErrorText(root.stabLeftOutReason))
                normalColor: CommonUI.rgb(255, 210, 0)
            }
        }

        // Saving.
        Item {
            objectName: "savingRow"
            width: parent.width
            height: 28
            visible: root.repaired && root.saveStatus === BaseRepairUnit.Saving

            CommonProgressBar {
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.right: saveProgressText.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                value: root.saveProgress
            }
            CommonText {
                id: saveProgressText
                anchors.right: cancelSave.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: Math.floor(root.saveProgress) + "%"
            }
            CommonButton {
                id: cancelSave
                objectName: "cancelSaveButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                minimumW: 88
                text: TS.Str("footageitem.save_cancel")
                onClicked: FootageViewModel.closeSaveRes(root.rowIndex)
            }
        }

        // Failed and not cancelled.
        Row {
            id: failRow
            objectName: "failRow"
            width: parent.width
            height: Math.max(16, failText.implicitHeight)
            spacing: 8
            visible: root.messageShown

            Image {
                width: 16
                height: 16
                source: root.notDamaged ? "../../img/footageinfo/statustip/success.svg"
                                        : "../../img/footageinfo/statustip/unsuccessful.svg"
                sourceSize: Qt.size(16, 16)
            }
            CommonLabel {
                id: failText
                objectName: "failText"
                width: parent.width - 24
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                text: (root.notStarted ? "" : TS.Str("footageitem.repair_fail") + ", ")
                      + TS.Str(FootageViewModel.getRepairErrorText(root.repairError))
                      + (root.repairFailureReason !== "" ? " (" + root.repairFailureReason + ")" : "")
                normalColor: root.notDamaged ? CommonUI.rgb(27, 200, 100) : CommonUI.rgb(250, 104, 100)
            }
        }
    }
}
