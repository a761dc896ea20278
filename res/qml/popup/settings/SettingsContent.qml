import QtQuick 2.15
import Corva.ts 1.0
import ImageAcceleration 1.0
import CommonUI 1.0
import "../../control"

// The rows of the settings panel.
Column {
    id: root

    readonly property var titleKeys: ["settings.hw_acceleration.image_process", "settings.hw_acceleration.concurrency",
                                      "settings.others.advance", "settings.others.cache.size"]
    readonly property int titleWidth: Math.min(120, Math.max(
        QmlHelper.getTextWidth(CommonUI.getFontFamily(), CommonUI.sizeStandardFont, TS.Str(titleKeys[0])),
        QmlHelper.getTextWidth(CommonUI.getFontFamily(), CommonUI.sizeStandardFont, TS.Str(titleKeys[1])),
        QmlHelper.getTextWidth(CommonUI.getFontFamily(), CommonUI.sizeStandardFont, TS.Str(titleKeys[2])),
        QmlHelper.getTextWidth(CommonUI.getFontFamily(), CommonUI.sizeStandardFont, TS.Str(titleKeys[3]))))
    readonly property int controlsX: titleWidth + 12

    signal showToast(string text)
    signal thumbnailClicked()


    spacing: 28

    component RowTitle: CommonText {
        width: root.titleWidth
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        font.pixelSize: CommonUI.sizeStandardFont
        normalColor: CommonUI.rgba(237, 237, 240, 0.64)
    }

    Item {
        width: parent.width
        height: Math.max(accelTitle.height, accelBoxes.height)
        RowTitle { id: accelTitle; text: TS.Str(root.titleKeys[0]) }
        Row {
            id: accelBoxes
            x: root.controlsX
            spacing: 24
            // One of two: the choice clicked is the one that holds.
            CommonRadioButton {
                objectName: "accelAuto"
                text: TS.Str("settings.hw_acceleration.image_process.auto")
                fontSize: CommonUI.sizeStandardFont
                checked: AppSetting.imageAcceleration === ImageAcceleration.Auto
                onClicked: AppSetting.imageAcceleration = ImageAcceleration.Auto
            }
            CommonRadioButton {
                objectName: "accelCpu"
                text: TS.Str("settings.hw_acceleration.image_process.cpu")
                fontSize: CommonUI.sizeStandardFont
                checked: AppSetting.imageAcceleration === ImageAcceleration.Cpu
                onClicked: AppSetting.imageAcceleration = ImageAcceleration.Cpu
            }
        }
    }

    Item {
        width: parent.width
        height: Math.max(concurrencyTitle.height, concurrencyColumn.height)
        RowTitle { id: concurrencyTitle; text: TS.Str(root.titleKeys[1]) }
        Column {
            id: concurrencyColumn
            x: root.controlsX
            width: parent.width - x
            spacing: 8
            CommonSpinBox {
                onTextChange: {
                    if (FootageViewModel.repairingNum > 0)
                        root.showToast(TS.Str("settings.hw_acceleration.concurrency.modify_number"))
                }
            }
            CommonText {
                width: parent.width
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                text: TS.Str("settings.hw_acceleration.concurrency.tip")
                normalColor: CommonUI.colorStandardSubtext
            }
        }
    }

    Item {
        width: parent.width
        height: Math.max(advanceTitle.height, advanceColumn.height)
        RowTitle { id: advanceTitle; text: TS.Str(root.titleKeys[2]) }
        Column {
            id: advanceColumn
            x: root.controlsX
            width: parent.width - x
            spacing: 12
            CommonCheckBox {
                objectName: "collectUserData"
                maximumW: parent.width
                fontSize: CommonUI.sizeStandardFont
                text: TS.Str("settings.others.advance.send_user_data")
                checked: AppSetting.enableCollectUserData
                onToggled: AppSetting.enableCollectUserData = !AppSetting.enableCollectUserData
            }
            CommonCheckBox {
                objectName: "enableThumbnail"
                maximumW: parent.width
                fontSize: CommonUI.sizeStandardFont
                text: TS.Str("settings.others.advance.enable_thumbnail")
                checked: AppSetting.enableThumbnail
                onToggled: root.thumbnailClicked()
            }
            CommonCheckBox {
                objectName: "stabDefault"
                maximumW: parent.width
                fontSize: CommonUI.sizeStandardFont
                text: TS.Str("settings.others.advance.default_shake_effect")
                checked: AppSetting.enableStabDefault
                onToggled: AppSetting.enableStabDefault = !AppSetting.enableStabDefault
            }
        }
    }

    Item {
        width: parent.width
        height: Math.max(cacheTitle.height, 24)
        RowTitle { id: cacheTitle; text: TS.Str(root.titleKeys[3]) }
        Row {
            x: root.controlsX
            spacing: 12
            CommonText {
                objectName: "cacheSize"
                anchors.verticalCenter: parent.verticalCenter
                text: CommonUI.formatFileSizeAboveKB(AppSetting.cacheSize)
                font.pixelSize: CommonUI.sizeStandardFont
            }
            Rectangle {
                objectName: "clearCache"
                width: 24
                height: 24
                radius: CommonUI.radiusSmall
                color: clearArea.containsMouse ? CommonUI.colorIconBtnHover : "transparent"
                Image {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    sourceSize: Qt.size(16, 16)
                    source: clearArea.containsMouse ? "../../../img/popup/delete_h.svg" : "../../../img/popup/delete.svg"
                }
                MouseArea {
                    id: clearArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        AppSetting.clearCache()
                        root.showToast(TS.Str("settings.others.cache.clear_success"))
                    }
                }
            }
        }
    }
}
