import QtQuick 2.15

// Eight resize handles around the window; the window never gets smaller than its minimum.
Item {
    id: root

    property int borderWidth: 12
    property int minWidth: 1100
    property int minHeight: 700
    readonly property var view: FrameLessView

    z: 1000

    CusDragItem {
        objectName: "resizeTopLeft"
        x: 0; y: 0; width: root.borderWidth; height: root.borderWidth
        cursorShape: Qt.SizeFDiagCursor
        onPosChange: {
            var w = root.view.width, h = root.view.height
            if (w - dx > root.minWidth && h - dy > root.minHeight) {
                root.view.x += dx; root.view.width = w - dx
                root.view.y += dy; root.view.height = h - dy
            }
        }
    }
    CusDragItem {
        objectName: "resizeTopRight"
        x: root.width - root.borderWidth; y: 0; width: root.borderWidth; height: root.borderWidth
        cursorShape: Qt.SizeBDiagCursor
        onPosChange: {
            var w = root.view.width, h = root.view.height
            if (w + dx > root.minWidth && h - dy > root.minHeight) {
                root.view.y += dy; root.view.height = h - dy
                root.view.width = w + dx
            }
        }
    }
    CusDragItem {
        objectName: "resizeBottomLeft"
        x: 0; y: root.height - root.borderWidth; width: root.borderWidth; height: root.borderWidth
        cursorShape: Qt.SizeBDiagCursor
        onPosChange: {
            var w = root.view.width, h = root.view.height
            if (w - dx > root.minWidth) {
                root.view.width = w - dx
                if (root.view.width !== w)
                    root.view.x += dx
            }
            if (h + dy > root.minHeight)
                root.view.height = h + dy
        }
    }
    CusDragItem {
        objectName: "resizeBottomRight"
        x: root.width - root.borderWidth; y: root.height - root.borderWidth
        width: root.borderWidth; height: root.borderWidth
        cursorShape: Qt.SizeFDiagCursor
        onPosChange: {
            var w = root.view.width, h = root.view.height
            if (w + dx > root.minWidth)
                root.view.width = w + dx
            if (h + dy > root.minHeight)
                root.view.height = h + dy
        }
    }
    CusDragItem {
        objectName: "resizeTop"
        x: root.borderWidth; y: 0; width: root.width - 2 * root.borderWidth; height: root.borderWidth
        cursorShape: Qt.SizeVerCursor
        onPosChange: {
            var h = root.view.height
            if (h - dy > root.minHeight && root.view.y >= 0) {
                root.view.y += dy; root.view.height = h - dy
            }
        }
    }
    CusDragItem {
        objectName: "resizeLeft"
        x: 0; y: root.borderWidth; width: root.borderWidth; height: root.height - 2 * root.borderWidth
        cursorShape: Qt.SizeHorCursor
        onPosChange: {
            var w = root.view.width
            if (w - dx > root.minWidth) {
                root.view.x += dx; root.view.width = w - dx
            }
        }
    }
    CusDragItem {
        objectName: "resizeRight"
        x: root.width - root.borderWidth; y: root.borderWidth
        width: root.borderWidth; height: root.height - 2 * root.borderWidth
        cursorShape: Qt.SizeHorCursor
        onPosChange: {
            var w = root.view.width
            if (w + dx > root.minWidth)
                root.view.width = w + dx
        }
    }
    CusDragItem {
        objectName: "resizeBottom"
        x: root.borderWidth; y: root.height - root.borderWidth
        width: root.width - 2 * root.borderWidth; height: root.borderWidth
        cursorShape: Qt.SizeVerCursor
        onPosChange: {
            var h = root.view.height
            if (h + dy > root.minHeight)
                root.view.height = h + dy
        }
    }
}
