pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quenmarta.ViewModels

// The four tab pages, one shown at a time. The rules page is made with the
// window; each other page when its tab is first shown, and then kept (its
// scroll position and fields stay as the user left them). Made up front,
// the three hidden pages were a sizeable share of the objects, icons and
// bindings of the window's first frame.
StackLayout {
    id: root

    required property MainViewModel viewModel

    // Marks the current page as made; a page once made stays.
    function markShown() {
        if (root.currentIndex === 1)
            appsPage.made = true
        else if (root.currentIndex === 2)
            filtersPage.made = true
        else if (root.currentIndex === 3)
            settingsPage.made = true
    }

    onCurrentIndexChanged: root.markShown()
    Component.onCompleted: root.markShown()

    RuleView { objectName: "ruleView"; viewModel: root.viewModel.ruleViewModel; site: root.viewModel.webSite }

    // Each page is a Repeater of one, not a Loader: Qt 6.4's Loader cannot
    // make a component bound to its file.
    Item {
        id: appsPage
        property bool made: false
        Repeater {
            model: appsPage.made ? 1 : 0
            delegate: BrowserPrefView {
                objectName: "browserPrefView"
                width: appsPage.width
                height: appsPage.height
                viewModel: root.viewModel.browserPrefViewModel
                site: root.viewModel.webSite
            }
        }
    }

    Item {
        id: filtersPage
        property bool made: false
        Repeater {
            model: filtersPage.made ? 1 : 0
            delegate: FilterView {
                objectName: "filterView"
                width: filtersPage.width
                height: filtersPage.height
                viewModel: root.viewModel.filterViewModel
                site: root.viewModel.webSite
            }
        }
    }

    Item {
        id: settingsPage
        property bool made: false
        Repeater {
            model: settingsPage.made ? 1 : 0
            delegate: SettingsView {
                objectName: "settingsView"
                width: settingsPage.width
                height: settingsPage.height
                viewModel: root.viewModel.settingsViewModel
                site: root.viewModel.webSite
            }
        }
    }
}
