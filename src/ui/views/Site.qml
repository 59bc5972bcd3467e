pragma Singleton
import QtQuick

// Pages of the maker's web site that the window links to.
QtObject {
    readonly property string address: "https://quenmarta.invalid"
    readonly property url rulesGuide: address + "/guide/overview/rules/rules.html"
    readonly property url filtersGuide: address + "/guide/overview/filters/filters.html"
    readonly property url browsersGuide: address + "/guide/overview/browsers/browsers.html"
    readonly property url download: address + "/download"
}
