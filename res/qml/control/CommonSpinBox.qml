import QtQuick 2.15
import CommonUI 1.0

// The number box of the concurrency setting: 1 to 5, changed with the two arrows.
Rectangle {
    id: root

    property int value: AppSetting.concurrencyCount
    property int minimum: 1
    property int maximum: 5

    signal textChange(int value)

    implicitWidth: 88
    implicitHeight: 28
    radius: CommonUI.radiusSmall
    color: CommonUI.colorComboBox
    border.width: 1
    border.color: CommonUI.rgba(240, 245, 255, 0.1)

    onValueChanged: textChange(value)

    CommonText {
        objectName: "concurrencyValue"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: root.value
        font.pixelSize: CommonUI.sizeStandardFont
    }

    Column {
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Image {
            objectName: "concurrencyUp"
            width: 12
            height: 10
            source: "../../img/setting/up.svg"
            sourceSize: Qt.size(12, 10)
            opacity: root.value < root.maximum ? 1 : 0.3
            MouseArea {
                anchors.fill: parent
                enabled: root.value < root.maximum
                onClicked: AppSetting.concurrencyCount = root.value + 1
            }
        }
        Image {
            objectName: "concurrencyDown"
            width: 12
            height: 10
            source: "../../img/setting/down.svg"
            sourceSize: Qt.size(12, 10)
            opacity: root.value > root.minimum ? 1 : 0.3
            MouseArea {
                anchors.fill: parent
                enabled: root.value > root.minimum
                onClicked: AppSetting.concurrencyCount = root.value - 1
            }
        }
    }
}
