import QtQuick 2.15
import QtQuick.Controls 2.15
import CommonUI 1.0

MenuSeparator {
    topPadding: 2
    bottomPadding: 2
    contentItem: Rectangle {
        implicitHeight: 1
        color: CommonUI.rgba(240, 245, 255, 0.04)
    }
}
