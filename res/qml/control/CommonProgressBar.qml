import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

ProgressBar {
    id: root

    implicitHeight: 7
    from: 0
    to: 100

    background: Rectangle {
        implicitHeight: 7
        radius: CommonUI.radiusStandard
        color: CommonUI.colorSliderBackground
    }

    contentItem: Item {
        implicitHeight: 7
        Rectangle {
            width: root.visualPosition * parent.width
            height: parent.height
            radius: CommonUI.radiusStandard
            color: CommonUI.colorBrand
        }
    }
}
