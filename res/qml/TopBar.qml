import QtQuick 2.15
import QtQuick.Window 2.15
import Corva.ts 1.0
import CommonUI 1.0
import "control"

// The title bar: title, application menu, window buttons; moves the window by dragging.
Rectangle {
    id: root

    property point pressPos: Qt.point(0, 0)
    property bool dragging: false
    readonly property bool maxOrFull: FrameLessView.isMax || FrameLessView.isFull

    signal aboutClicked()
    signal settingsClicked()
    signal languageClicked(string code)
    signal logFolderNotShown(string folder)

    height: 48
    color: "#15181A"

    Component.onCompleted: FrameLessView.setTitleItem(root)

    Connections {
        target: FrameLessView
        function onVisibilityChanged(visibility) {
            if (visibility === Window.Windowed && FrameLessView.isMax)
                FrameLessView.showMaximized()
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: {
            root.pressPos = Qt.point(mouse.x, mouse.y)
            root.dragging = true
        }
        onReleased: root.dragging = false
        onPositionChanged: {
            if (!root.dragging || root.maxOrFull)
                return
            FrameLessView.x += mouse.x - root.pressPos.x
            FrameLessView.y += mouse.y - root.pressPos.y
        }
        onDoubleClicked: {
            root.dragging = false
            if (root.maxOrFull)
                FrameLessView.showNormal()
            else
                FrameLessView.showMaximized()
        }
    }

    Item {
        width: 172
        height: parent.height
        CommonText {
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignLeft
            text: TS.Str("toptoolbar")
            font.pixelSize: CommonUI.sizeStandardFont
            font.weight: Font.DemiBold
        }
    }

    WinMenu {
        x: 184
        height: 28
        anchors.verticalCenter: parent.verticalCenter
        onAboutClicked: root.aboutClicked()
        onSettingsClicked: root.settingsClicked()
        onLanguageClicked: root.languageClicked(code)
        onLogFolderNotShown: root.logFolderNotShown(folder)
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 8
        height: parent.height

        Repeater {
            model: [
                { name: "minimize", source: "../img/titlebar/winMinBtn.png" },
                { name: "maximize", source: root.maxOrFull ? "../img/titlebar/winNormalBtn.png"
                                                            : "../img/titlebar/winmaxbtn.png" },
                { name: "close", source: "../img/titlebar/winclosebtn.png" }
            ]
            delegate: Rectangle {
                objectName: "titleButton_" + modelData.name
                width: 48
                height: 48
                color: buttonArea.pressed ? Qt.rgba(1, 1, 1, 0.04)
                                          : buttonArea.containsMouse ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                Image {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    source: Qt.resolvedUrl(modelData.source)
                    sourceSize: Qt.size(20, 20)
                }
                MouseArea {
                    id: buttonArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        if (modelData.name === "minimize")
                            FrameLessView.showMinimized()
                        else if (modelData.name === "maximize")
                            root.maxOrFull ? FrameLessView.showNormal() : FrameLessView.showMaximized()
                        else
                            QmlHelper.tryCloseApp()
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Qt.rgba(1, 1, 1, 0.04)
    }
}
