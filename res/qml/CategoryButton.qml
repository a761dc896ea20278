import QtQuick 2.15
import CommonUI 1.0
import "control"

// One category of the left bar: its name with the count of its rows, on a
// highlight while it is shown. A name too long for the highlight takes a
// smaller font, and then a second line, before it would reach its edge.
Rectangle {
    id: root

    property string text: ""
    property bool current: false

    readonly property int margin: 12

    signal clicked()

    width: 148
    height: Math.max(36, label.implicitHeight + 16)
    radius: CommonUI.radiusStandard
    color: current ? CommonUI.rgba(240, 245, 255, 0.08)
         : area.containsMouse ? CommonUI.rgba(240, 245, 255, 0.04) : "transparent"

    TextMetrics {
        id: standard
        font.family: CommonUI.getFontFamily()
        font.pixelSize: CommonUI.sizeStandardFont
        font.weight: Font.DemiBold
        text: root.text
    }
    CommonText {
        id: label
        objectName: "categoryText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: root.margin
        anchors.rightMargin: root.margin
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
        text: root.text
        // Measured in the bold weight, so that showing the category does not re-flow it.
        font.pixelSize: standard.advanceWidth <= width ? CommonUI.sizeStandardFont : CommonUI.sizeSmallFont
        font.weight: root.current ? Font.DemiBold : Font.Normal
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
}
