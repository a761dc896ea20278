import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import Corva.ts 1.0
import CommonUI 1.0
import "control"
import "footage"
import "popup"
import "popup/settings"

// The main window: title bar, categories, the two footage lists, bottom bars and every popup.
CusBackground {
    id: root

    property int unRepairCount: 0
    property int repairCount: 0
    readonly property bool hasfootage: unRepairCount > 0
    readonly property bool hassuccessfootage: repairCount > 0
    property int previousUnRepairModelCount: 0
    property int previousRepairModelCount: 0
    // 0: pending list, 1: finished list.
    property int currentTab: 0
    readonly property bool hasPopup: confirmPopup.visible || warnPopup.visible || missingEndPopup.visible
                                     || fileTipPopup.visible || anotherFileTipPopup.visible || aboutPopup.visible
                                     || restartPopup.visible || saveExitWarn.visible || repairExitWarn.visible
                                     || unsavedWarn.visible || settingsPopup.visible
    readonly property bool canDropOnList: !hasPopup && FootageViewModel.repairingNum <= 0
    property var importDialog: null
    property var saveAllDialog: null

    width: 1100
    height: 700

    function openImportDialog() {
        if (importDialog)
            importDialog.destroy()
        importDialog = importDialogComponent.createObject(root)
    }

    // Rows come and go one by one inside a single change of the model (a
    // finished repair moves its row before the count of running repairs
    // drops; an import adds its units one after the other): the tab and
    // scroll rules look at the lists once that change is over.
    function openSaveAllDialog() {
        AppSetting.checkAndUpdateLastSaveDir()
        if (saveAllDialog)
            saveAllDialog.destroy()
        saveAllDialog = saveAllDialogComponent.createObject(root)
        saveAllDialog.folder = AppSetting.lastVisitedSaveDir
        saveAllDialog.open()
    }

    function countsChanged() {
        Qt.callLater(updateCounts)
    }

    // Opens a page of the maker's site; without a browser the user is told where it is.
    function openPage(url) {
        if (!Qt.openUrlExternally(url))
            mainToast.show(TS.Str("toast.open_url_failed").arg(url), 5000)
    }

    function updateCounts() {
        var pending = FootageViewModel.unSuccessRepairFileList.rowCount()
        var finished = FootageViewModel.successRepairFileList.rowCount()
        unRepairCount = pending
        repairCount = finished
        if (pending > previousUnRepairModelCount) {
            currentTab = 0
            if (previousUnRepairModelCount !== 0) {
                pendingList.forceLayout()
                if (pending - previousUnRepairModelCount <= 3)
                    pendingList.positionViewAtEnd()
                else
                    pendingScroll.position = Math.min(1 - pendingScroll.size,
                                                      (previousUnRepairModelCount + 1) / pending)
                pendingScroll.active = true
                scrollBarTimer.restart()
            }
        }
        previousUnRepairModelCount = pending
        if (finished > previousRepairModelCount && FootageViewModel.repairingNum === 0)
            currentTab = 1
        previousRepairModelCount = finished
    }

    // The file dialog of a pending row's file row (a FootageItemRowInfo type), with the row shown.
    function openReferDialog(rowIndex, rowType) {
        if (rowIndex < 0 || rowType < 0)
            return
        currentTab = 0
        pendingList.positionViewAtIndex(rowIndex, ListView.Contain)
        var dialog = referDialogComponent.createObject(root, { rowIndex: rowIndex, rowType: rowType })
        dialog.open()
    }

    function openRestartPopup(titleKey, infoKey, okFunc, closeFunc) {
        restartPopup.title = TS.Str(titleKey)
        restartPopup.text = TS.Str(infoKey)
        restartPopup.openPopup(okFunc, closeFunc)
    }

    function openLanguageRestart(code) {
        openRestartPopup("popup.restart.title.changelanguage", "popup.restart.info.changelanguage", function() {
            TS.onLanguageTriggered(code)
            QmlHelper.restartApp()
        })
    }

    function openThumbnailRestart() {
        var opening = !AppSetting.enableThumbnail
        openRestartPopup(opening ? "popup.restart.title.openthumbnail" : "popup.restart.title.closethumbnail",
                         opening ? "popup.restart.info.openthumbnail" : "popup.restart.info.closethumbnail",
                         function() {
                             AppSetting.enableThumbnail = !AppSetting.enableThumbnail
                             QmlHelper.restartApp()
                         },
                         function() { AppSetting.enableThumbnail = !AppSetting.enableThumbnail })
    }

    Connections {
        target: FootageViewModel.unSuccessRepairFileList
        function onRowsInserted() { root.countsChanged() }
        function onRowsRemoved() { root.countsChanged() }
        function onModelReset() { root.countsChanged() }
    }
    Connections {
        target: FootageViewModel.successRepairFileList
        function onRowsInserted() { root.countsChanged() }
        function onRowsRemoved() { root.countsChanged() }
        function onModelReset() { root.countsChanged() }
    }
    Connections {
        target: FootageViewModel
        function onOpenAnotherFileTipPopupSignal() {
            anotherFileTipPopup.popupType = AnotherFileTipPopup.AnotherFile
            anotherFileTipPopup.open()
        }
        function onOpenPlaneFileTipPopupSignal() {
            anotherFileTipPopup.popupType = AnotherFileTipPopup.Plane
            anotherFileTipPopup.open()
        }
        function onOpenFileTipPopupSignal() { fileTipPopup.open() }
        function onOpenUnknownFileSignal() {
            missingEndPopup.loneLens = false
            missingEndPopup.open()
        }
        function onOpenLoneLensPopupSignal() {
            missingEndPopup.loneLens = true
            missingEndPopup.open()
        }
        function onOpenUnSuppourTypeEndPopupSignal() {
            warnPopup.popupType = WarnPopup.UnSupportedFile
            warnPopup.open()
        }
        function onRepeatUnitCount(count) {
            if (count <= 0)
                return
            warnPopup.repeatFileCount = count
            warnPopup.popupType = warnPopup.visible ? WarnPopup.RepeatAndUnSupportedFile : WarnPopup.RepeatFile
            warnPopup.open()
        }
        function onOpenRemoveAllUnRepairPopupSignal() {
            confirmPopup.popupType = ConfirmPopup.RemoveAll
            confirmPopup.isUnrepairBar = true
            confirmPopup.open()
        }
        function onOpenRemoveAllRepairComPopupSignal() {
            confirmPopup.popupType = ConfirmPopup.RemoveAll
            confirmPopup.isUnrepairBar = false
            confirmPopup.open()
        }
        function onOpenCloseAllRepairPopupSignal() {
            confirmPopup.popupType = ConfirmPopup.CloseAllRepair
            confirmPopup.open()
        }
        function onOpenCloseAllSavePopupSignal() {
            confirmPopup.popupType = ConfirmPopup.CloseAllSave
            confirmPopup.open()
        }
        function onOpenMissingNecessaryFilePopupSignal() {
            confirmPopup.popupType = ConfirmPopup.MissingNecessaryFiles
            confirmPopup.missNecessaryFileCount = root.unRepairCount - FootageViewModel.checkRepairNecessaryFile()
            confirmPopup.missNecessaryFileIndex = FootageViewModel.firstRowLackingFiles()
            confirmPopup.open()
        }
        function onOpenSingleMissNecessaryFilePopupSignal(index) {
            confirmPopup.popupType = ConfirmPopup.SingleMissingNecessaryFiles
            confirmPopup.missNecessaryFileCount = 1
            confirmPopup.missNecessaryFileIndex = index
            confirmPopup.open()
        }
        function onOpenLoadingProgressPopupSignal() { loadingPopup.open() }
    }
    Connections {
        target: QmlHelper
        function onShowSavePopup() { saveExitWarn.open() }
        function onShowRepairPopup() { repairExitWarn.open() }
        function onCloseApp() { FrameLessView.close() }
        function onShowUnsavedPopup(restart) {
            unsavedWarn.restart = restart
            unsavedWarn.open()
        }
    }

    Timer {
        id: scrollBarTimer
        interval: 1000
        onTriggered: pendingScroll.active = false
    }

    TopBar {
        id: topBar
        width: parent.width
        onAboutClicked: aboutPopup.open()
        onSettingsClicked: settingsPopup.open()
        onLanguageClicked: root.openLanguageRestart(code)
        onLogFolderNotShown: mainToast.show(TS.Str("toast.open_folder_failed").arg(folder), 5000)
    }

    // The categories on the left.
    Rectangle {
        id: leftBar
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: 172
        color: "#15181A"

        Column {
            x: 12
            y: 16
            spacing: 10
            Repeater {
                model: [["lefttoolbar.wait_repair", 0], ["lefttoolbar.repair_completed", 1]]
                delegate: CategoryButton {
                    readonly property int count: modelData[1] === 0 ? root.unRepairCount : root.repairCount
                    objectName: "category_" + modelData[1]
                    current: root.currentTab === modelData[1]
                    text: TS.Str(modelData[0]) + (count > 0 ? " (" + count + ")" : "")
                    onClicked: root.currentTab = modelData[1]
                }
            }
        }

        Column {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            x: 12
            spacing: 4
            CommonIconButton {
                objectName: "crashTest"
                visible: FootageViewModel.crashBtnVisible
                width: 148
                height: 32
                align: CommonIconButton.Left
                text: TS.Str("test_crash")
                onClicked: FootageViewModel.testCrashEscalation()
            }
            CommonIconButton {
                objectName: "helpButton"
                width: 148
                align: CommonIconButton.Left
                text: TS.Str("lefttoolbar.help_documentation")
                iconSource: "../img/leftbar/help.svg"
                onClicked: {
                    Report.toolButton("help")
                    root.openPage(CommonUI.webSite + "/support/supportcourse?post_id=20753")
                }
            }
            CommonIconButton {
                objectName: "contactButton"
                width: 148
                align: CommonIconButton.Left
                text: TS.Str("lefttoolbar.contact_customer_service")
                iconSource: "../img/leftbar/customerService.svg"
                onClicked: {
                    Report.toolButton("service")
                    root.openPage(CommonUI.webSite + "/contact")
                }
            }
        }

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: CommonUI.rgba(240, 245, 255, 0.04)
        }
    }

    // The main area.
    Rectangle {
        id: mainArea
        anchors.top: topBar.bottom
        anchors.left: leftBar.right
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: "black"

        // Pending tab.
        Item {
            objectName: "pendingTab"
            anchors.fill: parent
            visible: root.currentTab === 0

            ImportFile {
                id: importView
                objectName: "importView"
                anchors.fill: parent
                visible: !root.hasfootage
                dragHovering: emptyDrop.item ? emptyDrop.item.containsDrag : false
                onAddClicked: root.openImportDialog()
            }
            Loader {
                id: emptyDrop
                anchors.fill: parent
                active: !root.hasfootage && !root.hasPopup
                sourceComponent: FootageDropArea { objectName: "emptyDropArea" }
            }

            ListView {
                id: pendingList
                objectName: "pendingList"
                anchors.top: parent.top
                anchors.topMargin: 4
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.bottom: pendingBar.top
                visible: root.hasfootage
                clip: true
                spacing: 12
                model: FootageViewModel.unSuccessRepairFileList
                ScrollBar.vertical: ScrollBar {
                    id: pendingScroll
                    objectName: "pendingScroll"
                    policy: ScrollBar.AsNeeded
                }
                delegate: FootageItem {
                    objectName: "pendingCard_" + index
                    width: ListView.view.width - 12
                    rowIndex: index
                    name: model.name || ""
                    path: model.path || ""
                    referPath: model.referPath || ""
                    dualPath: model.dualPath || ""
                    dualReferPath: model.dualReferPath || ""
                    dualSupport: model.dualSupport || false
                    isUnknownVideo: model.isUnknownVideo || false
                    size: model.size || 0
                    dualSize: model.dualSize || 0
                    duration: model.duration || "00:00:00"
                    videoWidth: model.width || 0
                    videoHeight: model.height || 0
                    thumbnailPath: model.thumbnailPath || ""
                    status: model.status || 0
                    progress: model.progress || 0
                    repairError: model.repairError || 0
                    repairFailureReason: model.repairFailureReason || ""
                    repairStep: model.repairStep || 0
                    saveStatus: model.saveStatus || 0
                    saveProgress: model.saveProgress || 0
                    saveError: model.saveError || 0
                    enableStab: model.enableStab || false
                    stabOffered: model.stabOffered || false
                    debugInfo: model.debugInfo || null
                }
            }
            Loader {
                anchors.fill: pendingList
                active: root.hasfootage && root.canDropOnList
                sourceComponent: FootageDropArea { objectName: "pendingDropArea" }
            }
            UnSuccessBottomBar {
                id: pendingBar
                objectName: "pendingBar"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                visible: root.hasfootage
                height: root.hasfootage ? 68 : 0
                rowCount: root.unRepairCount
                onAddClicked: root.openImportDialog()
            }
        }

        // Finished tab.
        Item {
            objectName: "finishedTab"
            anchors.fill: parent
            visible: root.currentTab === 1

            RepairCompletedEmpty {
                anchors.fill: parent
                visible: !root.hassuccessfootage
            }
            Loader {
                anchors.fill: parent
                active: !root.hassuccessfootage && !root.hasPopup
                sourceComponent: FootageDropArea { objectName: "finishedEmptyDropArea" }
            }
            ListView {
                id: finishedList
                objectName: "finishedList"
                anchors.top: parent.top
                anchors.topMargin: 4
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.bottom: finishedBar.top
                visible: root.hassuccessfootage
                clip: true
                spacing: 12
                model: FootageViewModel.successRepairFileList
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: FootageItem {
                    objectName: "finishedCard_" + index
                    width: ListView.view.width - 12
                    inFinishedList: true
                    rowIndex: index
                    name: model.name || ""
                    path: model.path || ""
                    dualSupport: model.dualSupport || false
                    isUnknownVideo: model.isUnknownVideo || false
                    afterRepairFileSize: model.afterRepairFileSize || 0
                    afterRepairFileDuration: model.afterRepairFileDuration || "00:00:00"
                    afterRepairFileWidth: model.afterRepairFileWidth || 0
                    afterRepairFileHeight: model.afterRepairFileHeight || 0
                    thumbnailPath: model.thumbnailPath || ""
                    status: model.status || 0
                    saveStatus: model.saveStatus || 0
                    saveProgress: model.saveProgress || 0
                    saveError: model.saveError || 0
                    savedFiles: model.savedFiles || []
                    saveFailureReason: model.saveFailureReason || ""
                    enableStab: model.enableStab || false
                    stabLeftOutReason: model.stabLeftOutReason || 0
                    debugInfo: model.debugInfo || null
                }
            }
            Loader {
                anchors.fill: finishedList
                active: root.hassuccessfootage && root.canDropOnList
                sourceComponent: FootageDropArea { objectName: "finishedDropArea" }
            }
            SuccessBottomBar {
                id: finishedBar
                objectName: "finishedBar"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                visible: root.hassuccessfootage
                height: root.hassuccessfootage ? 68 : 0
                rowCount: root.repairCount
                onSaveAllClicked: root.openSaveAllDialog()
            }
        }
    }

    CommonToast {
        id: mainToast
        objectName: "mainToast"
        z: 10
        anchors.horizontalCenter: mainArea.horizontalCenter
        anchors.top: mainArea.top
        anchors.topMargin: 16
    }

    CusResizeBorder {
        anchors.fill: parent
        borderWidth: 4
    }

    Component {
        id: importDialogComponent
        OpenFileDialog {}
    }

    Component {
        id: referDialogComponent
        OpenReferFile {
            objectName: "missingFileDialog"
            onAccepted: destroy()
            onRejected: destroy()
        }
    }

    // The folder dialog of "save all", made afresh for every use: its chosen
    // folder is the one the user picked or typed into the path box, not only
    // the folder it shows. After Qt's "Directory not found" the dialog can
    // hold several entries at once (the typed path turns into a list of
    // quoted names); such an answer names no one folder, so it saves nothing
    // and the question comes again.
    Component {
        id: saveAllDialogComponent
        Dialogs.FileDialog {
            title: "Save all"
            selectFolder: true
            onAccepted: {
                if (fileUrls.length > 1) {
                    mainToast.show(TS.Str("toast.choose_one_folder"), 5000)
                    root.openSaveAllDialog()
                    return
                }
                // Without a chosen entry the folder the dialog was in is the choice.
                var folderUrl = fileUrl.toString() !== "" ? fileUrl.toString() : folder.toString()
                var path = QmlHelper.getNormalPath(folderUrl)
                // What the dialog gave back when it is no local folder, so
                // that the failure names what was tried.
                if (!FootageViewModel.checkWriteAuthority(path !== "" ? path : decodeURIComponent(folderUrl)))
                    return
                FootageViewModel.saveAll(path)
                AppSetting.lastVisitedSaveDir = folderUrl
            }
        }
    }

    ConfirmPopup {
        id: confirmPopup
        objectName: "confirmPopup"
        onRemovAllUnRepairConfirm: {
            FootageViewModel.closeRepairAll()
            FootageViewModel.removeAllUnRepairSuccessUnits()
        }
        onRemovAllRepairComConfirm: {
            FootageViewModel.closeSaveAll()
            FootageViewModel.removeAllRepairSuccessUnits()
        }
        onCloseAllRepairConfirm: FootageViewModel.closeRepairAll()
        onCloseAllSaveConfirm: FootageViewModel.closeSaveAll()
        onMissNecessaryFileConfirm: FootageViewModel.startAllRepair()
        onSingleMissNecessaryFileConfirm: FootageViewModel.startRepair(index)
        onAddMissingFiles: root.openReferDialog(index, FootageViewModel.missingFileRow(index))
    }
    WarnPopup { id: warnPopup; objectName: "warnPopup" }
    FileTipPopup { id: fileTipPopup; objectName: "fileTipPopup" }
    AnotherFileTipPopup { id: anotherFileTipPopup; objectName: "anotherFileTipPopup" }
    MissingVideoEndPopup { id: missingEndPopup; objectName: "missingEndPopup" }
    LoadingProgressPopup { id: loadingPopup; objectName: "loadingPopup" }
    About { id: aboutPopup; objectName: "aboutPopup" }
    RestartPopup { id: restartPopup; objectName: "restartPopup" }
    Restart {
        id: saveExitWarn
        objectName: "saveExitWarn"
        text: TS.Str("popup.exit.save_warn")
        onConfirmed: QmlHelper.closeStoppingWork()
    }
    Restart {
        id: repairExitWarn
        objectName: "repairExitWarn"
        text: TS.Str("popup.exit.repair_warn")
        onConfirmed: QmlHelper.closeStoppingWork()
    }
    Restart {
        id: unsavedWarn
        objectName: "unsavedWarn"
        property bool restart: false
        text: TS.Str(restart ? "popup.restart.unsaved_warn" : "popup.exit.unsaved_warn")
        okText: TS.Str(restart ? "popup.restart.restart" : "popup.exit.ok")
        onConfirmed: {
            if (restart)
                QmlHelper.restartAppDiscardingUnsaved()
            else
                FrameLessView.close()
        }
    }
    SettingsPopup {
        id: settingsPopup
        objectName: "settingsPopup"
        onThumbnailClicked: root.openThumbnailRestart()
    }

    Component.onCompleted: updateCounts()
}
