import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

ToolTip {
    id: root

    delay: CommonUI.durationToolTipDelay
    padding: 8

    contentItem: Text {
        text: root.text
        width: Math.min(implicitWidth, 400)
        wrapMode: Text.Wrap
        font.family: CommonUI.getFontFamily()
        font.pixelSize: CommonUI.sizeSmallFont
        color: CommonUI.rgb(19, 19, 20)
    }

    background: Rectangle {
        color: CommonUI.colorToolTip
        radius: CommonUI.radiusStandard
    }
}
