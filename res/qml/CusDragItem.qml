import QtQuick 2.15

// One handle of the resize border: reports the pointer's moves while pressed.
MouseArea {
    id: root

    property point lastPos: Qt.point(0, 0)

    signal posChange(int dx, int dy)

    hoverEnabled: true
    acceptedButtons: Qt.LeftButton

    onPressed: lastPos = FrameLessView.globalPos()
    onPositionChanged: {
        if (!pressed)
            return
        var pos = FrameLessView.globalPos()
        var dx = pos.x - lastPos.x
        var dy = pos.y - lastPos.y
        lastPos = pos
        if (dx !== 0 || dy !== 0)
            posChange(dx, dy)
    }
}
