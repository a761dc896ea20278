import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonIcon 1.0
import CommonUI 1.0

// A drop-down list in the theme's colours: items 32 high, at most eight shown at once.
ComboBox {
    id: root

    readonly property int itemHeight: 32
    readonly property int visibleItemCount: 8

    implicitWidth: 160
    implicitHeight: CommonUI.heightStandardBtn
    hoverEnabled: true
    leftPadding: 12
    rightPadding: 12 + indicator.width

    delegate: ItemDelegate {
        id: item

        width: root.popup.width - root.popup.leftPadding - root.popup.rightPadding
        height: root.itemHeight
        hoverEnabled: true
        highlighted: root.highlightedIndex === index

        contentItem: CommonText {
            text: root.textRole ? (Array.isArray(root.model) ? modelData[root.textRole]
                                                             : model[root.textRole])
                                : modelData
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: CommonUI.sizeStandardFont
            normalColor: CommonUI.colorComboBoxText
            disableColor: CommonUI.colorComboBoxTextDisable
        }

        background: Rectangle {
            radius: CommonUI.radiusSmall
            color: item.highlighted || item.hovered ? CommonUI.colorComboBoxHover : "transparent"
        }
    }

    indicator: CommonIconText {
        x: root.width - width - 12
        y: (root.height - height) / 2
        glyph: root.popup.visible ? CommonIcon.iconJiantouZhankai : CommonIcon.iconJiantouXiala
        size: 12
        enabled: root.enabled
        normalColor: CommonUI.colorComboBoxText
        disableColor: CommonUI.colorComboBoxTextDisable
    }

    contentItem: CommonText {
        text: root.displayText
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: CommonUI.sizeStandardFont
        enabled: root.enabled
        normalColor: CommonUI.colorComboBoxText
        disableColor: CommonUI.colorComboBoxTextDisable
    }

    background: Rectangle {
        radius: CommonUI.radiusSmall
        color: root.hovered || root.popup.visible ? CommonUI.colorComboBoxHover : CommonUI.colorComboBox
        border.width: 1
        border.color: CommonUI.rgba(240, 245, 255, 0.1)
    }

    popup: Popup {
        y: root.height + 4
        width: root.width
        padding: 4
        height: Math.min(root.count, root.visibleItemCount) * root.itemHeight + topPadding + bottomPadding

        contentItem: ListView {
            clip: true
            model: root.popup.visible ? root.delegateModel : null
            currentIndex: root.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
        }

        background: Rectangle {
            color: CommonUI.colorComboBox
            radius: CommonUI.radiusStandard
            border.width: 1
            border.color: CommonUI.rgba(240, 245, 255, 0.1)
        }
    }
}
