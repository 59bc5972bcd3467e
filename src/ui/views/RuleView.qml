pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quenmarta.Controls
import Quenmarta.Models
import Quenmarta.Styles
import Quenmarta.ViewModels

// The "Rules" tab: the rules by priority, each as a card. The catch-all rule
// cannot be moved or deleted.
ListEditor {
    id: root

    required property RuleViewModel viewModel

    isAdding: root.viewModel.isAdding
    confirmEnabled: root.viewModel.toAdd !== null && root.viewModel.toAdd.isValid
    selectionPanelEnabled: !root.viewModel.isSelectionCatchAll && root.viewModel.haveSelection
    promoteEnabled: !root.viewModel.selectionIsFirst
    demoteEnabled: !root.viewModel.selectionIsLast
    deleteEnabled: true

    canMove: true
    helpPage: Site.rulesGuide
    helpTooltip: "Get help with rules"
    addTooltip: "Add a rule"
    confirmTooltip: "Add the rule to the top of the list"
    deleteTooltip: "Delete the pattern from the list"
    selectionRightMargin: 0

    onBeginAddClicked: root.viewModel.handleBeginAddClicked()
    onCancelAddClicked: root.viewModel.handleCancelAddClicked()
    onConfirmAddClicked: root.viewModel.handleConfirmAddClicked()
    onDeleteClicked: root.viewModel.handleDeleteClicked()
    onPromoteClicked: root.viewModel.handlePromoteClicked()
    onDemoteClicked: root.viewModel.handleDemoteClicked()

    titles: RowLayout {
        id: titles
        anchors { left: parent.left; right: parent.right }
        spacing: 0
        StyledLabel { text: "Pattern"; Layout.preferredWidth: titles.width * 2 / 7 - 2 * Styles.controlMargin }
        StyledLabel { text: "Type"; Layout.preferredWidth: titles.width / 7 - 2 * Styles.controlMargin }
        StyledLabel { text: "App"; Layout.preferredWidth: titles.width * 2 / 7 - 2 * Styles.controlMargin }
        StyledLabel { text: "Profile"; Layout.preferredWidth: titles.width * 2 / 7 - 2 * Styles.controlMargin }
    }

    addRow: Repeater {
        // Made when adding begins and dropped when it ends: a window that
        // adds nothing never pays for this card (made up front, it was one
        // more card to make before the first frame).
        // (A Repeater, not a Loader: Qt 6.4's Loader cannot make a component
        // of this file, whose components are bound to it.)
        model: root.viewModel.isAdding ? 1 : 0
        delegate: RuleCard {
            objectName: "addCard"
            width: root.addRowWidth
            rule: root.viewModel.toAdd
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
            required property ObservableRule item
            selected: root.viewModel.selection === entry.item
            onActivated: root.viewModel.selection = entry.item

            RuleCard {
                anchors { left: parent.left; right: parent.right }
                rule: entry.item
            }
        }
    }
}
