pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quenmarta.Controls
import Quenmarta.Models
import Quenmarta.Styles
import Quenmarta.ViewModels

// The "Filters" tab: the filters in the order they rewrite links, each as a
// card with its "On" box.
ListEditor {
    id: root

    // The view model as the filters' own type.
    readonly property FilterViewModel filters: root.viewModel as FilterViewModel

    helpPath: Site.filtersGuide
    helpTooltip: "Get help with filters"
    addTooltip: "Add a filter"
    confirmTooltip: "Add the filter to the top of the list"
    deleteTooltip: "Delete the pattern from the list"
    selectionRightMargin: 0

    // The "On" column is as wide as the check boxes below it.
    readonly property int enableColumnWidth: 50

    titles: RowLayout {
        id: titles
        anchors { left: parent.left; right: parent.right }
        spacing: 0
        readonly property real cardWidth: titles.width - root.enableColumnWidth
        StyledLabel { text: "Name"; Layout.preferredWidth: titles.cardWidth / 3 - 2 * Styles.controlMargin }
        StyledLabel { text: "Find"; Layout.preferredWidth: titles.cardWidth / 3 - 2 * Styles.controlMargin }
        StyledLabel { text: "Replace"; Layout.preferredWidth: titles.cardWidth / 3 - 2 * Styles.controlMargin }
        StyledLabel { text: "On"; Layout.preferredWidth: root.enableColumnWidth - 2 * Styles.controlMargin }
    }

    addCard: FilterCard {
        objectName: "addCard"
        width: root.addRowWidth
        filter: root.filters.toAdd
    }

    delegate: ListRow {
        id: entry
        required property ObservableFilter item
        selected: root.viewModel.selectedItem === entry.item
        onActivated: root.viewModel.select(entry.item)
        ListView.onPooled: card.release()

        RowLayout {
            anchors { left: parent.left; right: parent.right }
            spacing: 0

            FilterCard {
                id: card
                objectName: "filterCard"
                Layout.fillWidth: true
                filter: entry.item
                enabled: entry.item.isEnabled
                live: entry.selected || entry.activeFocus
                onUsed: root.viewModel.select(entry.item)
            }

            Item {
                Layout.preferredWidth: root.enableColumnWidth
                Layout.fillHeight: true

                StyledCheckBox {
                    objectName: "enabledBox"
                    label: "On"
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: 5
                    checked: entry.item.isEnabled
                    onToggled: entry.item.isEnabled = checked
                }
            }
        }
    }
}
