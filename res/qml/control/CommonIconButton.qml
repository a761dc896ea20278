import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

// A button with an icon (picture or glyph) before or after its text.
Button {
    id: root

    enum Align { Left, Center }

    property string glyph: ""
    property url iconSource: ""
    property url iconHoverSource: iconSource
    property url iconPressSource: iconHoverSource
    property int iconSize: 16
    property bool isIconRight: false
    property int align: CommonIconButton.Center
    property int minimumW: 0
    property int maximumW: 100000
    property int fontSize: CommonUI.sizeSmallFont
    property bool uniformColor: false
    property color iconColor: CommonUI.colorIconBtnNormal
    property color iconHoverColor: iconColor
    property color iconPressColor: iconHoverColor
    property color iconDisableColor: CommonUI.colorIconBtnNormalDisable
    property color textColor: CommonUI.colorStandardBtnText
    property color textDisableColor: CommonUI.colorStandardBtnTextDisable
    property color backgroundColor: CommonUI.colorIconBtn
    property color backgroundHoverColor: CommonUI.colorIconBtnHover
    property color backgroundPressColor: CommonUI.colorIconBtnPress
    property int radius: CommonUI.radiusStandard

    readonly property bool hasIcon: glyph !== "" || iconSource.toString() !== ""
    readonly property int iconPart: hasIcon ? iconSize + (text === "" ? 0 : 8) : 0

    implicitWidth: Math.min(maximumW, Math.max(minimumW, iconPart + label.implicitWidth + leftPadding + rightPadding))
    implicitHeight: CommonUI.heightStandardBtn
    leftPadding: text === "" ? 6 : 12
    rightPadding: text === "" ? 6 : 12
    hoverEnabled: true

    contentItem: Item {
        implicitHeight: content.implicitHeight
        Row {
            id: content
            spacing: root.text === "" ? 0 : 8
            layoutDirection: root.isIconRight ? Qt.RightToLeft : Qt.LeftToRight
            anchors.verticalCenter: parent.verticalCenter
            x: root.align === CommonIconButton.Left ? 0 : (parent.width - width) / 2
            CommonIconText {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.hasIcon
                glyph: root.glyph
                source: root.pressed ? root.iconPressSource : root.hovered ? root.iconHoverSource : root.iconSource
                size: root.iconSize
                enabled: root.enabled
                hovered: root.hovered
                pressed: root.pressed
                normalColor: root.uniformColor ? root.textColor : root.iconColor
                hoverColor: root.uniformColor ? root.textColor : root.iconHoverColor
                pressColor: root.uniformColor ? root.textColor : root.iconPressColor
                disableColor: root.uniformColor ? root.textDisableColor : root.iconDisableColor
            }
            CommonText {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                visible: root.text !== ""
                text: root.text
                width: Math.max(0, Math.min(implicitWidth, root.availableWidth - root.iconPart))
                font.pixelSize: root.fontSize
                font.weight: Font.Medium
                enabled: root.enabled
                normalColor: root.textColor
                disableColor: root.textDisableColor
            }
        }
    }

    background: CommonBackground {
        enabled: root.enabled
        hovered: root.hovered
        pressed: root.pressed
        radius: root.radius
        normalColor: root.backgroundColor
        hoverColor: root.backgroundHoverColor
        pressColor: root.backgroundPressColor
        disableColor: root.backgroundColor
    }

    CommonToolTip {
        visible: root.hovered && label.truncated
        text: root.text
    }
}
