import QtQuick 2.15
import Corva.ts 1.0
import CommonUI 1.0
import "control"

// The empty pending view: a large drop target with the add button.
Item {
    id: root

    property bool dragHovering: false

    signal addClicked()

    Image {
        anchors.fill: parent
        source: "../img/background.png"
        fillMode: Image.PreserveAspectCrop
    }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !root.dragHovering
            width: 600
            height: 346
            source: "../img/placeholdericon.png"
            sourceSize: Qt.size(600, 346)
        }
        CommonText {
            objectName: "dragHint"
            anchors.horizontalCenter: parent.horizontalCenter
            text: TS.Str(root.dragHovering ? "main.release_add" : "main.drag_video_here")
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        CommonText {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !root.dragHovering
            text: TS.Str("main.support_file")
            font.pixelSize: CommonUI.sizeStandardFont
            normalColor: CommonUI.rgba(237, 237, 240, 0.64)
        }
        Item { width: 1; height: 8; visible: !root.dragHovering }
        GradientBackgroundButton {
            objectName: "importButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !root.dragHovering
            minimumW: 240
            height: 56
            text: TS.Str("main.add")
            fontSize: CommonUI.sizeLargeFont
            iconSource: "../img/importicon.svg"
            iconSize: 20
            onClicked: root.addClicked()
        }
    }

    // The drop overlay while files are dragged over the view.
    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 44
        anchors.rightMargin: 44
        anchors.topMargin: 36
        anchors.bottomMargin: 36
        visible: root.dragHovering
        color: Qt.rgba(1, 1, 1, 0.15)
        radius: 16

        Canvas {
            id: dashes
            anchors.fill: parent
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = "white"
                ctx.lineWidth = 1
                ctx.setLineDash([5, 5])
                var r = 16
                var w = width - 1, h = height - 1
                ctx.beginPath()
                ctx.moveTo(r + 0.5, 0.5)
                ctx.lineTo(w - r, 0.5)
                ctx.arcTo(w, 0.5, w, r, r)
                ctx.lineTo(w, h - r)
                ctx.arcTo(w, h, w - r, h, r)
                ctx.lineTo(r, h)
                ctx.arcTo(0.5, h, 0.5, h - r, r)
                ctx.lineTo(0.5, r)
                ctx.arcTo(0.5, 0.5, r, 0.5, r)
                ctx.stroke()
            }
        }
    }
}
