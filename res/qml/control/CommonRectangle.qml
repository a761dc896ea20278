import QtQuick 2.15

// A rectangle with its own radius per corner: top-left, top-right, bottom-right, bottom-left.
Canvas {
    id: root

    property color color: "transparent"
    property var cornersRadius: [0, 0, 0, 0]
    property color borderColor: "transparent"
    property real borderWidth: 0

    onColorChanged: requestPaint()
    onCornersRadiusChanged: requestPaint()
    onBorderColorChanged: requestPaint()
    onBorderWidthChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        var inset = borderWidth / 2
        var w = width - borderWidth, h = height - borderWidth
        var limit = Math.min(w, h) / 2
        var r = cornersRadius.map(function(v) { return Math.max(0, Math.min(v, limit)) })
        ctx.beginPath()
        ctx.moveTo(inset + r[0], inset)
        ctx.lineTo(inset + w - r[1], inset)
        ctx.arcTo(inset + w, inset, inset + w, inset + r[1], r[1])
        ctx.lineTo(inset + w, inset + h - r[2])
        ctx.arcTo(inset + w, inset + h, inset + w - r[2], inset + h, r[2])
        ctx.lineTo(inset + r[3], inset + h)
        ctx.arcTo(inset, inset + h, inset, inset + h - r[3], r[3])
        ctx.lineTo(inset, inset + r[0])
        ctx.arcTo(inset, inset, inset + r[0], inset, r[0])
        ctx.closePath()
        ctx.fillStyle = root.color
        ctx.fill()
        if (borderWidth > 0) {
            ctx.lineWidth = borderWidth
            ctx.strokeStyle = root.borderColor
            ctx.stroke()
        }
    }
}
