import QtQuick 2.15
import Corva.ts 1.0
import CommonIcon 1.0
import CommonUI 1.0
import "control"

// The bar below the finished list: remove all, cancel all saves, save all.
Item {
    id: root

    property int rowCount: 0

    signal saveAllClicked()

    height: 68

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        CommonIconButton {
            objectName: "finishedRemoveAll"
            enabled: root.rowCount > 0
            text: TS.Str("bottomtoolbar.remove_all")
            iconSource: "../img/bottombar/deleteall.svg"
            backgroundColor: CommonUI.colorStandardBtn
            backgroundHoverColor: CommonUI.colorStandardBtnHover
            backgroundPressColor: CommonUI.colorStandardBtnPress
            onClicked: FootageViewModel.openRemoveAllRepairComPopup()
        }
        CommonIconButton {
            objectName: "finishedCancelAll"
            enabled: FootageViewModel.savingNum > 0
            text: TS.Str("bottomtoolbar.cancel_all")
            glyph: CommonIcon.iconQuxiao
            backgroundColor: CommonUI.colorStandardBtn
            backgroundHoverColor: CommonUI.colorStandardBtnHover
            backgroundPressColor: CommonUI.colorStandardBtnPress
            onClicked: FootageViewModel.openCloseAllSavePopup()
        }
    }

    CommonButton {
        objectName: "saveAll"
        anchors.right: parent.right
        anchors.rightMargin: 28
        anchors.verticalCenter: parent.verticalCenter
        type: CommonButton.Accent
        minimumW: CommonUI.widthAccentBtn
        enabled: root.rowCount > 0
        text: TS.Str("bottomtoolbar.save_all")
        onClicked: root.saveAllClicked()
    }
}
