import QtQuick 2.15
import CommonUI 1.0

// A horizontal two-stop gradient background per control state.
Rectangle {
    id: root

    property bool hovered: false
    property bool pressed: false
    property var normalStops: CommonUI.gradientBrand
    property var hoverStops: CommonUI.gradientBrandHover
    property var pressStops: CommonUI.gradientBrandPress
    property var disableStops: CommonUI.gradientBrandDisable
    readonly property var stops: !enabled ? disableStops : pressed ? pressStops : hovered ? hoverStops : normalStops

    radius: CommonUI.radiusStandard
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop {
            position: 0
            color: root.stops[0]
            Behavior on color { ColorAnimation { duration: CommonUI.durationAnimationFast } }
        }
        GradientStop {
            position: 1
            color: root.stops[1]
            Behavior on color { ColorAnimation { duration: CommonUI.durationAnimationFast } }
        }
    }
}
