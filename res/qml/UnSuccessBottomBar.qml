import QtQuick 2.15
import Corva.ts 1.0
import CommonIcon 1.0
import CommonUI 1.0
import "control"

// The bar below the pending list: add, remove all, cancel all, repair all.
Item {
    id: root

    property int rowCount: 0
    readonly property bool repairing: FootageViewModel.repairingNum > 0

    signal addClicked()

    height: 68

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        CommonIconButton {
            objectName: "pendingAdd"
            visible: !root.repairing
            text: TS.Str("bottomtoolbar.add")
            glyph: CommonIcon.iconATianjiaSmall
            backgroundColor: CommonUI.colorStandardBtn
            backgroundHoverColor: CommonUI.colorStandardBtnHover
            backgroundPressColor: CommonUI.colorStandardBtnPress
            onClicked: root.addClicked()
        }
        CommonIconButton {
            objectName: "pendingRemoveAll"
            enabled: root.rowCount > 0
            text: TS.Str("bottomtoolbar.remove_all")
            iconSource: "../img/bottombar/deleteall.svg"
            backgroundColor: CommonUI.colorStandardBtn
            backgroundHoverColor: CommonUI.colorStandardBtnHover
            backgroundPressColor: CommonUI.colorStandardBtnPress
            onClicked: FootageViewModel.openRemoveAllUnRepairPopup()
        }
        // Keeps its place in the row; drawn and active only while repairs run.
        CommonIconButton {
            objectName: "pendingCancelAll"
            opacity: root.repairing ? 1 : 0
            enabled: root.repairing
            text: TS.Str("bottomtoolbar.cancel_all")
            glyph: CommonIcon.iconQuxiao
            backgroundColor: CommonUI.colorStandardBtn
            backgroundHoverColor: CommonUI.colorStandardBtnHover
            backgroundPressColor: CommonUI.colorStandardBtnPress
            onClicked: FootageViewModel.openCloseAllRepairPopup()
        }
    }

    CommonButton {
        objectName: "repairAll"
        anchors.right: parent.right
        anchors.rightMargin: 28
        anchors.verticalCenter: parent.verticalCenter
        type: CommonButton.Accent
        minimumW: CommonUI.widthAccentBtn
        text: TS.Str("bottomtoolbar.fix_all")
        enabled: root.rowCount > FootageViewModel.repairingNum
        onClicked: {
            if (FootageViewModel.checkRepairNecessaryFile() < root.rowCount)
                FootageViewModel.openMissingNecessaryFilePopup()
            else
                FootageViewModel.startAllRepair()
        }
    }
}
