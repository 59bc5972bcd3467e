pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quenmarta.Controls
import Quenmarta.Models
import Quenmarta.Styles
import Quenmarta.ViewModels

// The "Apps" tab: the browsers and other apps links can be opened in.
ListEditor {
    id: root

    required property BrowserPrefViewModel viewModel

    isAdding: root.viewModel.isAdding
    confirmEnabled: root.viewModel.toAdd !== null && root.viewModel.toAdd.isValid
    selectionPanelEnabled: true
    promoteEnabled: false
    demoteEnabled: false
    deleteEnabled: root.viewModel.haveSelection

    canMove: false
    helpPage: Site.browsersGuide
    helpTooltip: "Get help with browsers"
    addTooltip: "Add an app"
    confirmTooltip: "Add the browser to the top of the list"
    deleteTooltip: "Remove the browser from the list"
    selectionRightMargin: 5

    onBeginAddClicked: root.viewModel.handleBeginAddClicked()
    onCancelAddClicked: root.viewModel.handleCancelAddClicked()
    onConfirmAddClicked: root.viewModel.handleConfirmAddClicked()
    onDeleteClicked: root.viewModel.handleDeleteClicked()

    titles: RowLayout {
        id: titles
        anchors { left: parent.left; right: parent.right }
        spacing: 0
        StyledLabel { text: "Command"; Layout.preferredWidth: titles.width * 2 / 3 - 2 * Styles.controlMargin }
        StyledLabel { text: "App Name"; Layout.preferredWidth: titles.width / 3 - 2 * Styles.controlMargin }
    }

    addRow: Repeater {
        // Made while adding only, as in RuleView.
        // (A Repeater, not a Loader: Qt 6.4's Loader cannot make a component
        // of this file, whose components are bound to it.)
        model: root.viewModel.isAdding ? 1 : 0
        delegate: BrowserPrefCard {
            objectName: "addCard"
            width: root.addRowWidth
            browser: root.viewModel.toAdd
        }
    }

    list: ListView {
        objectName: "list"
        anchors.fill: parent
        clip: true
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: root.viewModel.items

        delegate: ListRow {
            id: entry
            required property ObservableBrowser item
            selected: root.viewModel.selection === entry.item
            onActivated: root.viewModel.selection = entry.item

            BrowserPrefCard {
                anchors { left: parent.left; right: parent.right }
                browser: entry.item
            }
        }
    }
}
