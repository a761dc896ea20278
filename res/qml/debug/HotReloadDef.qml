import QtQuick 2.15

// Shown in hot-reload mode when the main window failed to load; F5 loads it again.
Rectangle {
    color: "#15181A"
    focus: true
    Keys.onPressed: {
        if (event.key === Qt.Key_F5)
            HotReloader.reload()
    }
    Text {
        anchors.centerIn: parent
        color: "#FA6864"
        font.pixelSize: 16
        text: "The main window failed to load; see the log. Fix the file and press F5."
    }
}
