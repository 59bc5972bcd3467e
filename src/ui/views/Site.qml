pragma Singleton
import QtQuick

// The paths of the pages of the maker's web site that the window links to.
// The site itself is a build option (MainViewModel.webSite); a build
// without one shows none of these links.
QtObject {
    readonly property string rulesGuide: "/guide/overview/rules/rules.html"
    readonly property string filtersGuide: "/guide/overview/filters/filters.html"
    readonly property string browsersGuide: "/guide/overview/browsers/browsers.html"
    readonly property string download: "/download"
}
