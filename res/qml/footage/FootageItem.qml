import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform
import Corva.ts 1.0
import BaseRepairUnit 1.0
import CommonUI 1.0
import "../control"

// One card of a footage list.
Rectangle {
    id: root

    property bool inFinishedList: false
    property int rowIndex: -1
    property string name: ""
    property string path: ""
    property string referPath: ""
    property string dualPath: ""
    property string dualReferPath: ""
    property bool dualSupport: false
    property bool isUnknownVideo: false
    property real size: 0
    property real dualSize: 0
    property string duration: "00:00:00"
    property int videoWidth: 0
    property int videoHeight: 0
    property real afterRepairFileSize: 0
    property string afterRepairFileDuration: "00:00:00"
    property int afterRepairFileWidth: 0
    property int afterRepairFileHeight: 0
    property string thumbnailPath: ""
    property int status: BaseRepairUnit.UnRepair
    property int progress: 0
    property int repairError: 0
    property string repairFailureReason: ""
    property int repairStep: 0
    property int saveStatus: BaseRepairUnit.UnSave
    property int saveProgress: 0
    property int saveError: 0
    property var savedFiles: []
    property string saveFailureReason: ""
    property bool enableStab: false
    property bool stabOffered: false
    property int stabLeftOutReason: 0
    property var debugInfo: null

    readonly property bool repaired: status === BaseRepairUnit.RepairSuccess
    readonly property bool showDualRefer: details.showDualRefer
    readonly property string shownDuration: repaired ? afterRepairFileDuration : duration
    readonly property int shownWidth: repaired ? afterRepairFileWidth : videoWidth
    readonly property int shownHeight: repaired ? afterRepairFileHeight : videoHeight

    function cardHeight() {
        if (inFinishedList)
            return 148 + details.messageExtraHeight
        if (details.messageShown)
            return (showDualRefer ? 272 : (dualSupport ? 228 : 200)) + details.messageExtraHeight
        if (!dualSupport)
            return 176
        return showDualRefer ? 248 : 212
    }

    function openSaveDialog() {
        AppSetting.checkAndUpdateLastSaveDir()
        var dialog = saveDialogComponent.createObject(root)
        var fileName = root.path.substring(root.path.lastIndexOf("/") + 1)
        dialog.open()
        // Proposed once the dialog exists: some dialogs take no file before they are open.
        dialog.currentFile = AppSetting.lastVisitedSaveDir + "/"
                + encodeURIComponent(FootageViewModel.saveDefaultName(root.rowIndex, fileName))
    }

    function openReferDialog(rowType) {
        var dialog = referDialogComponent.createObject(root, { rowIndex: root.rowIndex, rowType: rowType })
        dialog.open()
    }

    height: cardHeight()
    radius: 8
    color: CommonUI.rgb(21, 24, 26)

    CommonRectangle {
        id: header
        width: parent.width
        height: 36
        color: CommonUI.rgba(240, 245, 255, 0.04)
        cornersRadius: [8, 8, 0, 0]

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: deleteIcon.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            Image {
                anchors.verticalCenter: parent.verticalCenter
                visible: !root.isUnknownVideo
                width: 16
                height: 16
                sourceSize: Qt.size(16, 16)
                source: root.dualSupport ? "../../img/footageinfo/topinfo/fisheyeicon.svg"
                                         : "../../img/footageinfo/topinfo/plainicon.svg"
            }
            CommonLabel {
                objectName: "cardName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 360)
                text: root.name
                font.pixelSize: CommonUI.sizeStandardFont
                font.weight: Font.Medium
            }
            CommonText {
                objectName: "cardSize"
                anchors.verticalCenter: parent.verticalCenter
                text: CommonUI.formatFileSize(root.repaired ? root.afterRepairFileSize : root.size + root.dualSize)
                normalColor: CommonUI.colorStandardSubtext
            }
            CommonText {
                objectName: "cardDuration"
                anchors.verticalCenter: parent.verticalCenter
                text: root.shownDuration === "00:00:00" || root.shownDuration === "0" ? TS.Str("unknown") : root.shownDuration
                normalColor: CommonUI.colorStandardSubtext
            }
            CommonText {
                objectName: "cardResolution"
                anchors.verticalCenter: parent.verticalCenter
                text: root.shownWidth === 0 ? TS.Str("unknown") : root.shownWidth + "×" + root.shownHeight
                normalColor: CommonUI.colorStandardSubtext
            }
        }

        Image {
            id: deleteIcon
            objectName: "cardDelete"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            sourceSize: Qt.size(16, 16)
            readonly property bool active: root.status !== BaseRepairUnit.Repairing && root.status !== BaseRepairUnit.WaitRepair
            opacity: active ? 1 : 0.3
            source: deleteArea.containsMouse && active ? "../../img/footageinfo/topinfo/delete_hover.svg"
                                                       : "../../img/footageinfo/topinfo/delete.svg"
            MouseArea {
                id: deleteArea
                anchors.fill: parent
                hoverEnabled: true
                enabled: deleteIcon.active
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (root.inFinishedList)
                        FootageViewModel.removeRepairSuccessUnit(root.rowIndex)
                    else
                        FootageViewModel.removeUnRepairSuccessUnit(root.rowIndex)
                }
            }
        }
    }

    Rectangle {
        id: thumbnail
        objectName: "cardThumbnail"
        x: 12
        y: header.height + 12
        width: 152
        height: root.height - header.height - 24
        radius: 8
        color: "black"
        clip: true

        Image {
            anchors.fill: parent
            visible: root.thumbnailPath !== ""
            source: root.thumbnailPath !== "" ? QmlHelper.getFileSystemPath(root.thumbnailPath) : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
        }
        Image {
            anchors.centerIn: parent
            visible: root.thumbnailPath === ""
            width: 96
            height: 96
            source: "../../img/footageinfo/placeholdericon.png"
            sourceSize: Qt.size(96, 96)
        }
    }

    FootageIteminfo {
        id: details
        anchors.left: thumbnail.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: header.height + 12
        rowIndex: root.rowIndex
        path: root.path
        referPath: root.referPath
        dualPath: root.dualPath
        dualReferPath: root.dualReferPath
        dualSupport: root.dualSupport
        isUnknownVideo: root.isUnknownVideo
        status: root.status
        progress: root.progress
        repairError: root.repairError
        repairFailureReason: root.repairFailureReason
        repairStep: root.repairStep
        saveStatus: root.saveStatus
        saveProgress: root.saveProgress
        saveError: root.saveError
        savedFiles: root.savedFiles
        saveFailureReason: root.saveFailureReason
        enableStab: root.enableStab
        stabOffered: root.stabOffered
        stabLeftOutReason: root.stabLeftOutReason
        onOpenReferDialog: root.openReferDialog(rowType)
        onSaveClicked: root.openSaveDialog()
    }

    // Debug aids.
    Rectangle {
        objectName: "debugMark"
        x: 0
        y: header.height + 4
        width: 8
        height: 8
        visible: AppSetting.debugMode
        color: "yellow"
        MouseArea {
            anchors.fill: parent
            onClicked: QmlHelper.openDebugInfo = !QmlHelper.openDebugInfo
        }
    }
    Rectangle {
        x: 12
        y: header.height + 4
        width: 150
        height: 50
        z: 10
        visible: AppSetting.debugMode && QmlHelper.openDebugInfo
        color: "yellow"
        Column {
            anchors.fill: parent
            anchors.margins: 4
            Repeater {
                model: [["mp4", "mp4Progress"], ["export", "exportProgress"], ["stab", "stabProgress"]]
                delegate: Text {
                    font.pixelSize: 10
                    color: "black"
                    text: modelData[0] + ": " + (root.debugInfo ? root.debugInfo[modelData[1]].toFixed(2) : "0")
                }
            }
        }
    }

    Component {
        id: saveDialogComponent
        Platform.FileDialog {
            title: "Save file"
            fileMode: Platform.FileDialog.SaveFile
            nameFilters: ["all files(*.mp4 *.mov *.cvnv *.lrv)"]
            folder: AppSetting.lastVisitedSaveDir
            onAccepted: {
                var chosen = file.toString()
                AppSetting.lastVisitedSaveDir = chosen.substring(0, chosen.lastIndexOf("/"))
                FootageViewModel.saveRes(root.rowIndex, QmlHelper.getNormalPath(chosen))
                destroy()
            }
            onRejected: destroy()
        }
    }

    Component {
        id: referDialogComponent
        OpenReferFile {
            onAccepted: destroy()
            onRejected: destroy()
        }
    }
}
