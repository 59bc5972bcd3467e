pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quenmarta.Controls
import Quenmarta.Models
import Quenmarta.Styles
import Quenmarta.ViewModels

// The "Apps" tab: the browsers and other apps links can be opened in.
ListEditor {
    id: root

    // The view model as the apps' own type.
    readonly property BrowserPrefViewModel apps: root.viewModel as BrowserPrefViewModel

    helpPath: Site.browsersGuide
    helpTooltip: "Get help with browsers"
    addTooltip: "Add an app"
    confirmTooltip: "Add the browser to the top of the list"
    deleteTooltip: "Remove the browser from the list"
    selectionRightMargin: 5

    titles: RowLayout {
        id: titles
        anchors { left: parent.left; right: parent.right }
        spacing: 0
        StyledLabel { text: "Command"; Layout.preferredWidth: titles.width * 2 / 3 - 2 * Styles.controlMargin }
        StyledLabel { text: "App Name"; Layout.preferredWidth: titles.width / 3 - 2 * Styles.controlMargin }
    }

    addCard: BrowserPrefCard {
        objectName: "addCard"
        width: root.addRowWidth
        browser: root.apps.toAdd
    }

    delegate: ListRow {
        id: entry
        required property ObservableBrowser item
        selected: root.viewModel.selectedItem === entry.item
        onActivated: root.viewModel.select(entry.item)

        BrowserPrefCard {
            anchors { left: parent.left; right: parent.right }
            browser: entry.item
        }
    }
}
