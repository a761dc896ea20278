import QtQuick 2.15
import CommonUI 1.0

// A round 14-pixel bubble with a count in it; it widens for counts of more than one digit.
Rectangle {
    id: root

    property int number: 0
    property color textColor: CommonUI.colorAccentBtnText

    implicitHeight: 14
    implicitWidth: Math.max(implicitHeight, label.implicitWidth + 8)
    radius: height / 2
    color: CommonUI.colorBrand

    CommonText {
        id: label
        anchors.centerIn: parent
        text: root.number
        font.pixelSize: CommonUI.sizeNumberBubbleFont
        font.weight: Font.Medium
        normalColor: root.textColor
        elide: Text.ElideNone
    }
}
