import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonIcon 1.0
import CommonUI 1.0

MenuItem {
    id: root

    property int textPadding: 4
    property bool showCheck: false

    implicitHeight: 40
    leftPadding: textPadding
    rightPadding: textPadding
    hoverEnabled: true

    arrow: CommonIconText {
        x: root.width - width - root.rightPadding
        anchors.verticalCenter: parent.verticalCenter
        visible: root.subMenu
        glyph: CommonIcon.iconJiantouJinru
        size: 12
    }

    indicator: CommonIconText {
        x: root.width - width - root.rightPadding
        anchors.verticalCenter: parent.verticalCenter
        visible: root.showCheck
        glyph: CommonIcon.iconDuigou
        size: 14
        normalColor: CommonUI.colorBrand
    }

    contentItem: CommonText {
        text: root.text
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: CommonUI.sizeStandardFont
        enabled: root.enabled
        rightPadding: 20
    }

    background: Rectangle {
        implicitWidth: 208
        radius: CommonUI.radiusSmall
        color: root.highlighted ? CommonUI.rgb(61, 65, 70) : "transparent"
    }
}
