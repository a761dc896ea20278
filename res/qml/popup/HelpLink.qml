import QtQuick 2.15
import CommonUI 1.0
import "../control"

// The link to the maker's contact page at the bottom of the tip popups.
Row {
    id: root

    property string text: ""

    spacing: 4

    Image {
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        source: "../../img/leftbar/customerService.svg"
        sourceSize: Qt.size(16, 16)
    }
    CommonText {
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        font.pixelSize: CommonUI.sizeStandardFont
        font.underline: linkArea.containsMouse
        normalColor: "#0CBFEF"
        MouseArea {
            id: linkArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: Qt.openUrlExternally(CommonUI.webSite + "/contact")
        }
    }
}
