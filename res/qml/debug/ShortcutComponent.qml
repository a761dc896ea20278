import QtQuick 2.15

// Made after each successful load in hot-reload mode: F5 reloads the interface.
Shortcut {
    sequence: "F5"
    context: Qt.ApplicationShortcut
    onActivated: HotReloader.reload()
}
