pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quenmarta.Controls
import Quenmarta.Models
import Quenmarta.Styles
import Quenmarta.ViewModels

// The "Rules" tab: the rules by priority, each as a card. The catch-all rule
// cannot be moved or deleted.
ListEditor {
    id: root

    // The view model as the rules' own type.
    readonly property RuleViewModel rules: root.viewModel as RuleViewModel

    helpPath: Site.rulesGuide
    helpTooltip: "Get help with rules"
    addTooltip: "Add a rule"
    confirmTooltip: "Add the rule to the top of the list"
    deleteTooltip: "Delete the pattern from the list"
    selectionRightMargin: 0

    titles: RowLayout {
        id: titles
        anchors { left: parent.left; right: parent.right }
        spacing: 0
        StyledLabel { text: "Pattern"; Layout.preferredWidth: titles.width * 2 / 7 - 2 * Styles.controlMargin }
        StyledLabel { text: "Type"; Layout.preferredWidth: titles.width / 7 - 2 * Styles.controlMargin }
        StyledLabel { text: "App"; Layout.preferredWidth: titles.width * 2 / 7 - 2 * Styles.controlMargin }
        StyledLabel { text: "Profile"; Layout.preferredWidth: titles.width * 2 / 7 - 2 * Styles.controlMargin }
    }

    addCard: RuleCard {
        objectName: "addCard"
        width: root.addRowWidth
        rule: root.rules.toAdd
    }

    delegate: ListRow {
        id: entry
        required property ObservableRule item
        selected: root.viewModel.selectedItem === entry.item
        onActivated: root.viewModel.select(entry.item)
        ListView.onPooled: card.release()

        RuleCard {
            id: card
            anchors { left: parent.left; right: parent.right }
            rule: entry.item
            live: entry.selected || entry.activeFocus
            onUsed: root.viewModel.select(entry.item)
        }
    }
}
