import QtQuick 2.15

// Takes dropped files: the view model takes the videos it can repair and
// answers the others with the unsupported-type warning.
DropArea {
    id: root

    keys: ["text/uri-list"]

    onDropped: {
        var paths = []
        for (var i = 0; i < drop.urls.length; ++i) {
            var url = drop.urls[i].toString()
            var path = QmlHelper.getNormalPath(url)
            // What is no local file goes as it came, to be refused by name.
            paths.push(path !== "" ? path : url)
        }
        drop.accept(Qt.CopyAction)
        // The warning may take this area away while the call runs: nothing follows it here.
        FootageViewModel.addUnits(paths)
    }
}
