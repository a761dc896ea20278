import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQml.Models 2.15
import Corva.ts 1.0
import CommonIcon 1.0
import CommonUI 1.0
import "control"

// The menu button of the title bar and the application menu it opens.
Item {
    id: root

    readonly property var languages: [
        { code: "zh_CN", key: "toptoolbar.about.language.SimplifiedChinese" },
        { code: "zh_TW", key: "toptoolbar.about.language.TraditionalChinese" },
        { code: "en", key: "toptoolbar.about.language.English" },
        { code: "de", key: "toptoolbar.about.language.German" },
        { code: "es", key: "toptoolbar.about.language.Spanish" },
        { code: "ru", key: "toptoolbar.about.language.Russian" },
        { code: "fr", key: "toptoolbar.about.language.French" },
        { code: "ja", key: "toptoolbar.about.language.Japanese" },
        { code: "pt", key: "toptoolbar.about.language.Portuguese" },
        { code: "ko", key: "toptoolbar.about.language.Korean" },
        { code: "it", key: "toptoolbar.about.language.Italian" },
        { code: "tr", key: "toptoolbar.about.language.Turkey" }
    ]
    property string currentLanguage: TS.currentLanguage()

    signal aboutClicked()
    signal settingsClicked()
    // The log folder, when no file manager could show it.
    signal logFolderNotShown(string folder)
    signal languageClicked(string code)

    width: menuButton.width
    height: 28

    CommonIconButton {
        id: menuButton
        objectName: "menuButton"
        height: parent.height
        text: TS.Str("toptoolbar.menu")
        glyph: menu.visible ? CommonIcon.iconJiantouZhankai : CommonIcon.iconJiantouXiala
        isIconRight: true
        iconSize: 12
        fontSize: CommonUI.sizeStandardFont
        uniformColor: true
        // The menu closes on presses outside the button only, so the button toggles it.
        onReleased: {
            if (menu.visible)
                menu.close()
            else
                menu.open()
        }
    }

    CommonMenu {
        id: menu
        objectName: "appMenu"
        y: menuButton.height + 4
        width: 216
        itemPadding: 12
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

        CommonMenuItem {
            objectName: "menuAbout"
            textPadding: 12
            text: TS.Str("toptoolbar.about")
            onTriggered: root.aboutClicked()
        }
        CommonMenuItem {
            objectName: "menuSettings"
            textPadding: 12
            text: TS.Str("toptoolbar.about.settings")
            onTriggered: root.settingsClicked()
        }
        CommonMenuItem {
            objectName: "menuCheckUpdate"
            textPadding: 12
            text: TS.Str("toptoolbar.about.check_update")
            // The outcome shows in the About popup.
            onTriggered: {
                AboutModel.checkUpdate()
                root.aboutClicked()
            }
        }
        CommonMenu {
            id: languageMenu
            title: TS.Str("toptoolbar.about.language")
            itemPadding: 12
            Instantiator {
                model: root.languages
                delegate: CommonMenuItem {
                    objectName: "menuLanguage_" + modelData.code
                    textPadding: 12
                    text: TS.Str(modelData.key)
                    showCheck: modelData.code === root.currentLanguage
                    onTriggered: {
                        if (modelData.code !== root.currentLanguage)
                            root.languageClicked(modelData.code)
                    }
                }
                onObjectAdded: languageMenu.insertItem(index, object)
                onObjectRemoved: languageMenu.removeItem(object)
            }
        }
        CommonMenuItem {
            objectName: "menuLog"
            textPadding: 12
            text: TS.Str("toptoolbar.about.log_setting")
            onTriggered: {
                var folder = AboutModel.openLog()
                if (folder !== "")
                    root.logFolderNotShown(folder)
            }
        }
        CommonMenuSeparator {}
        CommonMenuItem {
            objectName: "menuExit"
            textPadding: 12
            text: TS.Str("toptoolbar.exit")
            onTriggered: QmlHelper.tryCloseApp()
        }
    }
}
