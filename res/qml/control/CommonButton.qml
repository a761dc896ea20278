import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

Button {
    id: root

    enum Type { Standard, Accent, Transparent, Hint, Warn, Custom }

    property int type: CommonButton.Standard
    property int minimumW: CommonUI.widthStandardBtn
    property int fontSize: CommonUI.sizeSmallFont
    // Colours of the Custom type.
    property color customColor: CommonUI.colorStandardBtn
    property color customHoverColor: customColor
    property color customPressColor: customHoverColor
    property color customDisableColor: customColor
    property color customTextColor: CommonUI.colorStandardBtnText
    property color customTextDisableColor: CommonUI.colorStandardBtnTextDisable

    readonly property var palettes: [
        [CommonUI.colorStandardBtn, CommonUI.colorStandardBtnHover, CommonUI.colorStandardBtnPress,
         CommonUI.colorStandardBtnDisable, CommonUI.colorStandardBtnText, CommonUI.colorStandardBtnTextDisable],
        [CommonUI.colorAccentBtn, CommonUI.colorAccentBtnHover, CommonUI.colorAccentBtnPress,
         CommonUI.colorAccentBtnDisable, CommonUI.colorAccentBtnText, CommonUI.colorStandardBtnTextDisable],
        [CommonUI.colorIconBtn, CommonUI.colorIconBtnHover, CommonUI.colorIconBtnPress,
         CommonUI.colorIconBtn, CommonUI.colorStandardBtnText, CommonUI.colorStandardBtnTextDisable],
        [CommonUI.colorHintBtn, CommonUI.colorHintBtnHover, CommonUI.colorHintBtnPress,
         CommonUI.colorHintBtnDisable, CommonUI.colorHintBtnText, CommonUI.colorHintBtnTextDisable],
        [CommonUI.colorWarnBtn, CommonUI.colorWarnBtnHover, CommonUI.colorWarnBtnPress,
         CommonUI.colorWarnBtnDisable, CommonUI.colorWarnBtnText, CommonUI.colorWarnBtnTextDisable],
        [customColor, customHoverColor, customPressColor, customDisableColor, customTextColor,
         customTextDisableColor]
    ]
    readonly property var palette_: palettes[Math.max(0, Math.min(type, palettes.length - 1))]

    implicitWidth: Math.max(minimumW, label.implicitWidth + leftPadding + rightPadding)
    implicitHeight: CommonUI.heightStandardBtn
    leftPadding: 16
    rightPadding: 16
    hoverEnabled: true

    contentItem: CommonText {
        id: label
        text: root.text
        font.pixelSize: root.fontSize
        font.weight: Font.Medium
        enabled: root.enabled
        normalColor: root.palette_[4]
        disableColor: root.palette_[5]
    }

    background: CommonBackground {
        enabled: root.enabled
        hovered: root.hovered
        pressed: root.pressed
        radius: CommonUI.radiusStandard
        normalColor: root.palette_[0]
        hoverColor: root.palette_[1]
        pressColor: root.palette_[2]
        disableColor: root.palette_[3]
    }

    CommonToolTip {
        visible: root.hovered && label.truncated
        text: root.text
    }
}
