import QtQuick 2.15
import QtQuick.Dialogs 1.3

// The dialog that picks a reference or second-lens file for one row of a card.
FileDialog {
    id: root

    property int rowIndex: -1
    // A FootageItemRowInfo type: 0 reference, 1 second lens file, 2 second lens reference.
    property int rowType: 0

    readonly property var acceptedEndings: [".mp4", ".mov", ".cvnv", ".lrv"]

    function hasAcceptedEnding(url) {
        var lower = url.toLowerCase()
        for (var i = 0; i < acceptedEndings.length; ++i) {
            var ending = acceptedEndings[i]
            if (lower.length >= ending.length && lower.substring(lower.length - ending.length) === ending)
                return true
        }
        return false
    }

    title: "Please choose a file"
    nameFilters: ["all files(*.mp4 *.mov *.cvnv *.lrv)"]
    folder: AppSetting.lastVisitedDir
    selectMultiple: rowType === 0
    selectExisting: true

    onAccepted: {
        if (fileUrls.length < 1)
            return
        var first = fileUrls[0].toString()
        // A file of another type is not taken, and the window says so.
        if (!hasAcceptedEnding(first)) {
            FootageViewModel.openUnSuppourTypeEndPopup()
            return
        }
        var path = QmlHelper.getNormalPath(first)
        if (rowType === 0) {
            FootageViewModel.addReferFile(rowIndex, path)
            if (fileUrls.length >= 2) {
                var second = fileUrls[1].toString()
                if (hasAcceptedEnding(second))
                    FootageViewModel.changeDualReferFile(rowIndex, QmlHelper.getNormalPath(second))
                else
                    FootageViewModel.openUnSuppourTypeEndPopup()
            }
        } else if (rowType === 1) {
            FootageViewModel.addDualFile(rowIndex, path)
        } else {
            FootageViewModel.changeDualReferFile(rowIndex, path)
        }
        AppSetting.lastVisitedDir = first.substring(0, first.lastIndexOf("/"))
    }
}
