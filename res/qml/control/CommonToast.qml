import QtQuick 2.15
import CommonUI 1.0

// A passing notice: fades in, stays for the given time and fades out.
Item {
    id: root

    property int defaultDuration: 2000
    property int maximumWidth: 500

    signal toastFinished()

    function show(text, duration) {
        label.text = text
        stay.duration = duration === undefined ? defaultDuration : duration
        animation.restart()
    }

    width: Math.min(maximumWidth, label.implicitWidth + 32)
    height: label.implicitHeight + 24
    opacity: 0
    visible: opacity > 0

    Rectangle {
        anchors.fill: parent
        radius: CommonUI.radiusStandard
        color: "white"
    }

    CommonText {
        id: label
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        font.pixelSize: CommonUI.sizeStandardFont
        normalColor: CommonUI.rgb(19, 19, 20)
    }

    SequentialAnimation {
        id: animation
        NumberAnimation { target: root; property: "opacity"; to: 1; duration: CommonUI.durationAnimationSlow }
        PauseAnimation { id: stay; duration: root.defaultDuration }
        NumberAnimation { target: root; property: "opacity"; to: 0; duration: CommonUI.durationAnimationSlow }
        ScriptAction { script: root.toastFinished() }
    }
}
