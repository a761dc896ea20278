import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

Menu {
    id: root

    property int itemPadding: 4

    padding: 4
    implicitWidth: 216

    delegate: CommonMenuItem {
        textPadding: root.itemPadding
    }

    background: Rectangle {
        implicitWidth: root.implicitWidth
        color: CommonUI.rgb(41, 45, 50)
        radius: CommonUI.radiusStandard
    }
}
