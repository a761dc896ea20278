import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

// The frame every popup shares: modal, centred when it opens, dims the rounded window.
Popup {
    id: root

    property color backgroundColor: CommonUI.popupStandard
    property int backgroundRadius: CommonUI.radiusBig

    function center() {
        if (!parent)
            return
        x = Math.round((parent.width - width) / 2)
        y = Math.round((parent.height - height) / 2)
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20

    onAboutToShow: center()
    onWidthChanged: if (visible) center()
    onHeightChanged: if (visible) center()

    Overlay.modal: Rectangle {
        color: CommonUI.popupDimming
        radius: FrameLessView.isMax || FrameLessView.isFull ? 0 : 8
    }

    background: Rectangle {
        color: root.backgroundColor
        radius: root.backgroundRadius
    }
}
