import QtQuick 2.15
import CommonUI 1.0

// A glyph of the icon font, or a picture, in state colours.
Item {
    id: root

    property string glyph: ""
    property url source: ""
    property int size: 16
    property bool hovered: false
    property bool pressed: false
    property color normalColor: CommonUI.colorIconBtnNormal
    property color hoverColor: normalColor
    property color pressColor: hoverColor
    property color disableColor: CommonUI.colorIconBtnNormalDisable

    implicitWidth: size
    implicitHeight: size

    Text {
        anchors.centerIn: parent
        visible: root.glyph !== ""
        text: root.glyph
        font.family: CommonUI.iconFont
        font.pixelSize: root.size
        color: !root.enabled ? root.disableColor : root.pressed ? root.pressColor
                                                  : root.hovered ? root.hoverColor : root.normalColor
    }

    Image {
        anchors.fill: parent
        visible: root.glyph === "" && root.source.toString() !== ""
        source: root.source
        sourceSize: Qt.size(root.size, root.size)
        fillMode: Image.PreserveAspectFit
    }
}
