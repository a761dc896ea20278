import QtQuick 2.15
import QtGraphicalEffects 1.15

// The window's rounded background: content is clipped to its rounded shape by an opacity mask.
Rectangle {
    id: root

    property int cornerRadius: FrameLessView.isMax || FrameLessView.isFull ? 0 : 8

    color: "#15181A"
    radius: cornerRadius
    clip: true
    layer.enabled: true
    layer.effect: OpacityMask {
        maskSource: Rectangle {
            width: root.width
            height: root.height
            radius: root.cornerRadius
        }
    }
}
