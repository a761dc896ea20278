import QtQuick 2.15

// Takes dropped files: accepted video paths go to the view model, anything else raises the warning.
DropArea {
    id: root

    readonly property var acceptedEndings: [".mp4", ".MP4", ".mov", ".MOV", ".cvnv", ".CVNV", ".lrv", ".LRV"]

    function isAccepted(url) {
        for (var i = 0; i < acceptedEndings.length; ++i) {
            var ending = acceptedEndings[i]
            if (url.length >= ending.length && url.substring(url.length - ending.length) === ending)
                return true
        }
        return false
    }

    keys: ["text/uri-list"]

    onDropped: {
        var paths = []
        var unsupported = false
        for (var i = 0; i < drop.urls.length; ++i) {
            var url = drop.urls[i].toString()
            var path = QmlHelper.getNormalPath(url)
            if (isAccepted(url) && path !== "")
                paths.push(path)
            else
                unsupported = true
        }
        drop.accept(Qt.CopyAction)
        if (unsupported)
            FootageViewModel.openUnSuppourTypeEndPopup()
        FootageViewModel.addUnits(paths)
    }
}
