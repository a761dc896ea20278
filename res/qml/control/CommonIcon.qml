pragma Singleton
import QtQuick 2.15

// Glyphs of the icon font iconfont.ttf.
QtObject {
    readonly property string iconJiantouJinru: "\ue632"
    readonly property string iconDuigou: "\ue640"
    readonly property string iconJiantouXiala: "\ue630"
    readonly property string iconJiantouZhankai: "\ue631"
    readonly property string iconChuangkouQuanping1: "\ue65d"
    readonly property string iconChuangkouGuanbi1: "\ue65e"
    readonly property string iconChuangkouZuixiaohua1: "\ue65c"
    readonly property string iconZoomMac: "\ue68d"
    readonly property string iconMinimiseMac: "\ue68e"
    readonly property string iconCloseMac: "\ue68c"
    readonly property string iconMinimiseWindows: "\ue68a"
    readonly property string iconCloseWindows: "\ue68b"
    readonly property string iconQuxiao: "\ue687"
    readonly property string iconATianjiaSmall: "\ue685"
}
