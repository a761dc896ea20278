import QtQuick 2.15
import Qt.labs.platform 1.1
import Corva.ts 1.0

// The import dialog: opens as soon as it is made; the chosen files go to the view model.
FileDialog {
    id: root

    title: TS.Str("main.add")
    fileMode: FileDialog.OpenFiles
    nameFilters: ["all files(*.mp4 *.mov *.cvnv *.lrv)"]
    folder: AppSetting.lastVisitedDir

    Component.onCompleted: open()

    onAccepted: {
        var paths = []
        for (var i = 0; i < files.length; ++i) {
            var path = QmlHelper.getNormalPath(files[i].toString())
            if (path !== "")
                paths.push(path)
        }
        // Typed names the dialog's filter hid are given too: the window
        // answers each file it does not take.
        var typed = QmlHelper.typedFileNames(title)
        for (var j = 0; j < typed.length; ++j) {
            if (paths.indexOf(typed[j]) < 0)
                paths.push(typed[j])
        }
        if (files.length > 0) {
            var first = files[0].toString()
            AppSetting.lastVisitedDir = first.substring(0, first.lastIndexOf("/"))
        }
        FootageViewModel.addUnits(paths)
    }
}
