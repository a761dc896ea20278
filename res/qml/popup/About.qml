import QtQuick 2.15
import Corva.ts 1.0
import CommonUI 1.0
import "../control"

// The About page: name, version, the outcome of "Check for update", build,
// commit, copyright and the legal links.
ModalPopup {
    id: root

    readonly property bool showsUpdate: AboutModel.updateState !== ""

    function updateText(state) {
        if (state === "checking")
            return TS.Str("toptoolbar.about.update.checking")
        if (state === "upToDate")
            return TS.Str("toptoolbar.about.update.latest")
        if (state === "available")
            return TS.Str("toptoolbar.about.update.available").arg(AboutModel.updateVersion)
        if (state === "failed")
            return TS.Str("toptoolbar.about.update.failed")
        return ""
    }

    // An address that could not be opened (no browser) is shown to the user.
    function tellUnopened(address) {
        if (address !== "")
            aboutToast.show(TS.Str("toast.open_url_failed").arg(address), 5000)
    }

    width: 420
    height: showsUpdate ? 500 : 456
    padding: 0
    backgroundColor: "#222226"
    backgroundRadius: 12

    contentItem: Item {
        Item {
            id: header
            width: parent.width
            height: 48
            CommonText {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: TS.Str("toptoolbar.about.title")
                font.pixelSize: CommonUI.sizeLargeFont
                font.weight: Font.Bold
                normalColor: "#EDEDF0"
            }
            Image {
                objectName: "aboutClose"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                sourceSize: Qt.size(20, 20)
                source: closeArea.containsMouse ? "../../img/collapseh.svg" : "../../img/collapsen.svg"
                MouseArea {
                    id: closeArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.close()
                }
            }
        }

        Column {
            anchors.top: header.bottom
            anchors.topMargin: 48
            width: parent.width
            spacing: 0

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 128
                height: 128
                source: "../../img/app.png"
                sourceSize: Qt.size(128, 128)
            }
            Item { width: 1; height: 12 }
            CommonText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: TS.Str("appname")
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Item { width: 1; height: 4 }
            CommonText {
                objectName: "aboutVersion"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Version: " + AboutModel.version
                font.pixelSize: CommonUI.sizeStandardFont
                normalColor: "#727279"
            }
            Item { width: 1; height: 8; visible: root.showsUpdate }
            CommonText {
                objectName: "aboutUpdateState"
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.width - 40
                visible: root.showsUpdate
                wrapMode: Text.Wrap
                text: root.updateText(AboutModel.updateState)
                font.pixelSize: CommonUI.sizeStandardFont
                normalColor: AboutModel.updateState === "failed" ? "#F05A5A" : "#EDEDF0"
            }
            CommonText {
                objectName: "aboutUpdateError"
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.width - 40
                visible: AboutModel.updateState === "failed" && AboutModel.updateError !== ""
                wrapMode: Text.Wrap
                maximumLineCount: 2
                text: AboutModel.updateError
                normalColor: "#727279"
            }
            CommonText {
                objectName: "aboutUpdateNotes"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: AboutModel.updateState === "available" && AboutModel.updateNotesUrl !== ""
                text: TS.Str("toptoolbar.about.update.notes")
                font.underline: true
                normalColor: "#0CBFEF"
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.tellUnopened(AboutModel.openUpdateNotes())
                }
            }
            Item { width: 1; height: root.showsUpdate ? 20 : 48 }
            Repeater {
                model: [AboutModel.buildInfo, AboutModel.commitInfo, AboutModel.copyright]
                delegate: CommonText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: root.width - 40
                    bottomPadding: 4
                    wrapMode: Text.Wrap
                    text: modelData
                    normalColor: "#727279"
                }
            }
        }

        // Each link as wide as its text while the three fit the row; else each
        // takes a third of it and a longer text wraps instead of being cut.
        Row {
            id: links
            readonly property var keys: [AboutModel.userAgreement, AboutModel.privacyPolicy,
                                         "toptoolbar.about.third_party_copyright"]
            readonly property int space: root.width - 40 - 2 * spacing
            readonly property bool fit: links.keys.reduce(function(sum, key) {
                return sum + QmlHelper.getTextWidth(CommonUI.getFontFamily(), CommonUI.sizeSmallFont, TS.Str(key)) + 4
            }, 0) <= space
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            Repeater {
                model: [[AboutModel.userAgreement, 0], [AboutModel.privacyPolicy, 1],
                        ["toptoolbar.about.third_party_copyright", 2]]
                delegate: CommonText {
                    objectName: "aboutLink_" + modelData[1]
                    anchors.bottom: parent.bottom
                    width: links.fit ? implicitWidth : Math.min(implicitWidth, Math.floor(links.space / 3))
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    text: TS.Str(modelData[0])
                    font.underline: true
                    normalColor: "#0CBFEF"
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            if (modelData[1] === 0)
                                root.tellUnopened(AboutModel.userAgreementClicked())
                            else if (modelData[1] === 1)
                                root.tellUnopened(AboutModel.privacyPolicyClicked())
                            else
                                root.tellUnopened(AboutModel.openSourceLicenseClicked())
                        }
                    }
                }
            }
        }

        // Below the page, where it covers nothing of it.
        CommonToast {
            id: aboutToast
            objectName: "aboutToast"
            z: 10
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.bottom
            anchors.topMargin: 12
        }
    }
}
