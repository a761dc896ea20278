import QtQuick 2.15
import Corva.ts 1.0
import CommonUI 1.0
import "control"

// The empty finished view.
Item {
    Column {
        anchors.centerIn: parent
        spacing: 12
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 107
            height: 107
            source: "../img/completedplaceholdericon.png"
            sourceSize: Qt.size(107, 107)
        }
        CommonText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: TS.Str("main.no_files")
            font.pixelSize: CommonUI.sizeStandardFont
            normalColor: CommonUI.rgba(237, 237, 240, 0.64)
        }
    }
}
