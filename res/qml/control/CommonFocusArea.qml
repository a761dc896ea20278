import QtQuick 2.15

// A mouse area that takes the keyboard focus when clicked, so that an edited field loses it.
MouseArea {
    id: root

    onClicked: root.forceActiveFocus()
}
