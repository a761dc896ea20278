pragma Singleton
import QtQuick 2.15

// Colours, sizes, fonts and durations shared by every control of the interface.
QtObject {
    id: theme

    readonly property bool isWin: Qt.platform.os === "windows"
    readonly property FontLoader iconFontLoader: FontLoader { source: "./iconfont.ttf" }
    readonly property string iconFont: iconFontLoader.name

    function rgb(r, g, b) { return Qt.rgba(r / 255, g / 255, b / 255, 1) }
    function rgba(r, g, b, a) { return Qt.rgba(r / 255, g / 255, b / 255, a) }

    readonly property color colorBrand: rgba(255, 238, 0, 1)
    readonly property color colorBrandHover: rgba(255, 248, 103, 1)
    readonly property color colorBrandPress: rgba(153, 142, 0, 1)
    readonly property color colorBrandDisable: rgba(240, 245, 255, 0.04)

    readonly property color colorStandard: "#2E747480"
    readonly property color colorStandardHover: "#52787880"
    readonly property color colorStandardPress: "#5C787880"
    readonly property color colorStandardDisable: "#1F747480"

    readonly property color colorHint: "#148EF4"
    readonly property color colorHintHover: "#63B3ED"
    readonly property color colorHintPress: "#0A62AE"
    readonly property color colorHintDisable: "#F0F3FA"

    readonly property color colorWarn: "#FA6864"
    readonly property color colorWarnHover: "#F64F4E"
    readonly property color colorWarnPress: "#F88D86"
    readonly property color colorWarnDisable: "#33F76965"

    readonly property color colorBaseBackground: rgba(30, 33, 35, 1)
    readonly property color colorLayerBackground: "#222226"
    readonly property color colorContentBackground: "#4D000000"
    readonly property color colorToolTip: "#E5FFFFFF"

    readonly property color colorAccentBtn: colorBrand
    readonly property color colorAccentBtnHover: colorBrandHover
    readonly property color colorAccentBtnPress: colorBrandPress
    readonly property color colorAccentBtnDisable: colorBrandDisable
    readonly property color colorAccentBtnText: "#131314"

    readonly property color colorStandardBtn: rgba(45, 50, 53, 1)
    readonly property color colorStandardBtnHover: rgba(51, 56, 60, 1)
    readonly property color colorStandardBtnPress: colorStandardBtnHover
    readonly property color colorStandardBtnDisable: rgba(45, 50, 53, 1)
    readonly property color colorStandardBtnText: rgba(237, 237, 240, 1)
    readonly property color colorStandardBtnTextHover: colorStandardBtnText
    readonly property color colorStandardBtnTextPress: colorStandardBtnText
    readonly property color colorStandardBtnTextDisable: rgba(237, 237, 240, 0.64)

    readonly property color colorIconBtn: "transparent"
    readonly property color colorIconBtnHover: rgba(240, 245, 255, 0.04)
    readonly property color colorIconBtnPress: rgba(240, 245, 255, 0.1)
    readonly property color colorStandardSubtext: rgba(235, 235, 245, 0.4)

    readonly property color colorHintBtn: colorHint
    readonly property color colorHintBtnHover: colorHintHover
    readonly property color colorHintBtnPress: colorHintPress
    readonly property color colorHintBtnDisable: colorHintDisable
    readonly property color colorHintBtnText: "#FFFFFF"
    readonly property color colorHintBtnTextDisable: "#B4BFCC"

    readonly property color colorWarnBtn: rgba(246, 79, 78, 0.3)
    readonly property color colorWarnBtnHover: rgba(153, 79, 77, 1)
    readonly property color colorWarnBtnPress: colorWarnPress
    readonly property color colorWarnBtnDisable: rgba(246, 79, 78, 0.3)
    readonly property color colorWarnBtnText: rgba(246, 79, 78, 1)
    readonly property color colorWarnBtnTextDisable: rgba(153, 79, 77, 1)

    readonly property color colorIconBtnNormal: "#FFFFFF"
    readonly property color colorIconBtnNormalDisable: "#707273"
    readonly property color colorIconBtnActive: colorBrand
    readonly property color colorIconBtnActiveDisable: colorBrandDisable

    readonly property color colorSliderBackground: "#5C787880"

    readonly property color colorComboBox: rgba(30, 33, 35, 1)
    readonly property color colorComboBoxHover: rgba(41, 45, 50, 1)
    readonly property color colorComboBoxText: rgba(237, 237, 240, 1)
    readonly property color colorComboBoxTextDisable: rgba(237, 237, 240, 0.3)

    readonly property color popupStandard: rgba(37, 38, 42, 1)
    readonly property color popupDimming: rgba(0, 0, 0, 0.6)

    readonly property var gradientBrand: [rgb(255, 238, 0), rgb(255, 208, 0)]
    readonly property var gradientBrandHover: [rgb(255, 248, 103), rgb(255, 229, 103)]
    readonly property var gradientBrandPress: [rgb(153, 142, 0), rgb(153, 128, 0)]
    readonly property var gradientBrandDisable: [rgba(240, 245, 255, 0.1), rgba(240, 245, 255, 0.1)]

    readonly property int heightStandardBtn: 28
    readonly property int widthStandardBtn: 72
    readonly property int heightAccentBtn: 32
    readonly property int widthAccentBtn: 88
    readonly property int radiusBig: 12
    readonly property int radiusStandard: 8
    readonly property int radiusSmall: 4
    readonly property int sizeSmallerFont: 10
    readonly property int sizeSmallFont: 12
    readonly property int sizeStandardFont: 14
    readonly property int sizeLargeFont: 16
    readonly property int sizeLargerFont: 18
    readonly property int sizeNumberBubbleFont: 10
    readonly property int marginSmall: 4
    readonly property int marginStandard: 8
    readonly property int marginWin: 12
    readonly property int marginDlg: 12
    readonly property int marginLarge: 16

    readonly property int durationAnimationFast: 100
    readonly property int durationAnimationNormal: 200
    readonly property int durationAnimationSlow: 300
    readonly property int durationToolTipDelay: 500

    readonly property string fontCommon: "Microsoft YaHei UI"
    readonly property string fontChinese: "Microsoft YaHei UI"
    readonly property string fontEnglish: "Gilroy"
    readonly property int storage_conversion_factor: 1024

    // The maker's web site, where the help and contact pages lie.
    readonly property string webSite: "https://www.corvana.example"

    function getFontFamily() {
        var lang = Qt.uiLanguage
        if (lang.indexOf("zh") === 0)
            return fontChinese
        if (lang.indexOf("en") === 0)
            return fontEnglish
        return fontCommon
    }

    function getFontWeight(w) {
        switch (w) {
        case 100: return Font.Thin
        case 200: return Font.ExtraLight
        case 300: return Font.Light
        case 400: return Font.Normal
        case 500: return Font.Medium
        case 600: return Font.DemiBold
        case 700: return Font.Bold
        case 800: return Font.ExtraBold
        case 900: return Font.Black
        }
        return w
    }

    function formatSize(value, units) {
        var index = 0
        while (value >= storage_conversion_factor && index < units.length - 1) {
            value /= storage_conversion_factor
            ++index
        }
        return value.toFixed(2) + " " + units[index]
    }

    // A path that wraps at its folder separators, not inside a name: an
    // invisible break chance follows each separator.
    function breakablePath(text) {
        return text.replace(/([\/\\])/g, "$1\u200B")
    }

    function formatFileSize(size) {
        return formatSize(size, ["B", "KB", "MB", "GB"])
    }

    function formatFileSizeAboveKB(size) {
        return formatSize(size / storage_conversion_factor, ["KB", "MB", "GB"])
    }

    function checkOutBound(item, x, y) {
        return checkOutBoundWidth(item, x) || checkOutBoundHeight(item, y)
    }

    function checkOutBoundWidth(item, x) {
        if (!item || !item.Window.window)
            return false
        var p = item.mapToItem(null, x, 0)
        return p.x < 0 || p.x > item.Window.window.width
    }

    function checkOutBoundHeight(item, y) {
        if (!item || !item.Window.window)
            return false
        var p = item.mapToItem(null, 0, y)
        return p.y < 0 || p.y > item.Window.window.height
    }

    function listProperty(item) {
        for (var p in item)
            console.log(p + ": " + item[p])
    }

    Component.onCompleted: {
        console.log("-----------------Info-----------------")
        console.log("platform : " + Qt.platform.os)
        console.log("language : " + Qt.uiLanguage)
        console.log("-----------------End -----------------")
    }
}
