pragma Singleton
import QtQuick

// Material Design Icons glyphs used by the window, by kind.
QtObject {
    readonly property url check: Qt.resolvedUrl("icons/check.svg")
    readonly property url chevronDown: Qt.resolvedUrl("icons/chevron-down.svg")
    readonly property url chevronUp: Qt.resolvedUrl("icons/chevron-up.svg")
    readonly property url close: Qt.resolvedUrl("icons/close.svg")
    readonly property url cog: Qt.resolvedUrl("icons/cog.svg")
    readonly property url deleteIcon: Qt.resolvedUrl("icons/delete.svg")
    readonly property url download: Qt.resolvedUrl("icons/download.svg")
    readonly property url earth: Qt.resolvedUrl("icons/earth.svg")
    readonly property url filter: Qt.resolvedUrl("icons/filter.svg")
    readonly property url link: Qt.resolvedUrl("icons/link.svg")
    readonly property url openInApp: Qt.resolvedUrl("icons/open-in-app.svg")
    readonly property url pencil: Qt.resolvedUrl("icons/pencil.svg")
    readonly property url plus: Qt.resolvedUrl("icons/plus.svg")
    readonly property url refresh: Qt.resolvedUrl("icons/refresh.svg")
    readonly property url toggleSwitch: Qt.resolvedUrl("icons/toggle-switch.svg")
    readonly property url toggleSwitchOffOutline: Qt.resolvedUrl("icons/toggle-switch-off-outline.svg")
}
