import QtQuick 2.15
import Corva.ts 1.0
import CommonUI 1.0
import "../control"

// The link to the maker's contact page at the bottom of the tip popups;
// without a browser a notice above it tells where the page is.
Item {
    id: root

    property string text: ""

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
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
                onClicked: {
                    var url = CommonUI.webSite + "/contact"
                    if (!Qt.openUrlExternally(url))
                        toast.show(TS.Str("toast.open_url_failed").arg(url), 5000)
                }
            }
        }
    }

    CommonToast {
        id: toast
        objectName: "helpLinkToast"
        z: 10
        maximumWidth: 360
        anchors.bottom: parent.top
        anchors.bottomMargin: 8
        anchors.left: parent.left
    }
}
