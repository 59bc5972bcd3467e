pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quenmarta.Controls
import Quenmarta.Styles
import Quenmarta.ViewModels

// The skeleton of the rules, filters and apps tabs: column titles with a
// help link, the card of the item being added, the list of cards (disabled
// and blurred while adding) and a column of buttons on the right, over the
// list view model that all three tabs share.
Item {
    id: root

    required property ListViewModel viewModel

    // The maker's web site ("" when the build names none: no Guide link).
    property string site: ""

    // What differs between the three views. The help page is a path on the
    // web site.
    required property string helpPath
    required property string helpTooltip
    required property string addTooltip
    required property string confirmTooltip
    required property string deleteTooltip
    required property int selectionRightMargin

    // The view's own parts: its column titles, the card of the item being
    // added and the card of a listed item (a ListRow). They are declared in
    // the view, so that they are made in the view's context.
    property alias titles: headerHolder.data
    property alias addCard: addRepeater.delegate
    property alias delegate: list.delegate
    // The width of the card of the item being added.
    readonly property real addRowWidth: addHolder.width

    // Escape does what the visible Cancel does while adding; the focus goes
    // back to the add button, framed as focus that came by a key is.
    Keys.onEscapePressed: (event) => {
        if (!root.viewModel.isAdding) {
            event.accepted = false
            return
        }
        root.viewModel.handleCancelAddClicked()
        addButton.forceActiveFocus(Qt.TabFocusReason)
    }

    AnyBooleanTrueToBlurEffectConverter { id: blurConverter }
    BoolToOpacityConverter { id: opacityConverter }

    HyperlinkButton {
        objectName: "helpLink"
        anchors { right: parent.right; top: parent.top; topMargin: 5; rightMargin: 10 }
        visible: root.site !== ""
        target: root.site + root.helpPath
        ToolTip.text: root.helpTooltip
        contentItem: Label {
            text: "Guide"
            color: Styles.link
        }
    }

    ColumnLayout {
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: panels.left }
        spacing: 0

        Item {
            id: headerHolder
            objectName: "header"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            implicitHeight: headerHolder.childrenRect.height
        }

        StyledLabel {
            id: notSavedMessage
            objectName: "notSavedMessage"
            Layout.leftMargin: 10
            visible: root.viewModel.notSaved
            text: "A change could not be saved"
            color: Styles.errorText
        }

        Item {
            id: addHolder
            objectName: "addRow"
            Layout.fillWidth: true
            Layout.margins: 10
            implicitHeight: addHolder.childrenRect.height
            visible: root.viewModel.isAdding

            // Once the card is made and shown (hidden items take no focus).
            function focusFirstField() {
                if (!addHolder.visible || addRepeater.count === 0)
                    return
                // The card takes no focus itself: the next item is its
                // first field.
                const first = addRepeater.itemAt(0).nextItemInFocusChain(true)
                if (first)
                    first.forceActiveFocus(Qt.TabFocusReason)
            }
            onVisibleChanged: addHolder.focusFirstField()

            Repeater {
                id: addRepeater
                // Made when adding begins and dropped when it ends: a window
                // that adds nothing never pays for this card. Starting to
                // add puts the focus in the card's first field.
                // (A Repeater, not a Loader: Qt 6.4's Loader cannot make a
                // component bound to the view's file.)
                model: root.viewModel.isAdding ? 1 : 0
                onItemAdded: addHolder.focusFirstField()
            }
        }

        Item {
            id: listArea
            objectName: "listArea"

            Layout.fillWidth: true
            Layout.fillHeight: true
            enabled: !root.viewModel.isAdding

            ListView {
                id: list
                objectName: "list"
                anchors.fill: parent
                clip: true
                spacing: 2
                boundsBehavior: Flickable.StopAtBounds
                // Rows that scroll out are kept for the rows that scroll in,
                // which then only take their new item.
                reuseItems: true
                ScrollBar.vertical: ScrollBar {}
                model: root.viewModel.items

                // Scrolls no further than it takes to show `row` whole; a
                // row taller than the list shows its top. The rows that
                // come into view are made at once, not at the next frame,
                // so that a next Tab goes on to them.
                function show(row: Item) {
                    if (row.y < list.contentY || row.height > list.height)
                        list.contentY = row.y
                    else if (row.y + row.height > list.contentY + list.height)
                        list.contentY = row.y + row.height - list.height
                    list.forceLayout()
                }
            }

            // A row that takes the focus (Tab past the last card in view)
            // is scrolled into view: the focus, and the selection that
            // follows it, never lie outside the list.
            Connections {
                target: root.Window.window
                function onActiveFocusItemChanged() {
                    let row = root.Window.activeFocusItem
                    while (row && row.parent !== list.contentItem)
                        row = row.parent
                    if (row)
                        list.show(row)
                }
            }
        }
    }

    BlurredCopy {
        id: listBlur
        objectName: "listBlur"
        x: listArea.x
        y: listArea.y
        width: listArea.width
        height: listArea.height
        visible: listBlur.radius > 0
        source: listArea
        radius: blurConverter.convert([root.viewModel.isAdding])
        fill: root.palette.window
    }

    // The buttons start where the cards do: below the titles and, while it
    // is shown, the message that a change could not be saved (with its
    // margins), so that each stays in line with its card.
    Item {
        id: panels
        anchors { right: parent.right; bottom: parent.bottom; top: parent.top
                  topMargin: headerHolder.height + (notSavedMessage.visible
                                                    ? notSavedMessage.height + 2 * Styles.controlMargin : 0) }
        width: Math.max(addPanel.implicitWidth, selectionPanel.implicitWidth + root.selectionRightMargin)

        ColumnLayout {
            id: selectionPanel
            objectName: "selectionPanel"
            anchors { left: parent.left; right: parent.right; top: parent.top
                      topMargin: 15; rightMargin: root.selectionRightMargin }
            spacing: Styles.stackSpacing
            opacity: opacityConverter.convert(root.viewModel.isAdding)
            // Apps do not move: only their delete button has a condition.
            enabled: !root.viewModel.canMove
                     || (root.viewModel.haveSelection && !root.viewModel.isSelectionFixed)

            Item { implicitHeight: 50 }

            StyledButton {
                objectName: "promoteButton"
                Layout.preferredHeight: 50
                Layout.preferredWidth: 50
                visible: root.viewModel.canMove
                enabled: !root.viewModel.selectionIsFirst
                icon.source: Icons.chevronUp
                ToolTip.text: "Promote the pattern up the list"
                onClicked: root.viewModel.handlePromoteClicked()
            }

            StyledButton {
                objectName: "demoteButton"
                Layout.preferredHeight: 50
                Layout.preferredWidth: 50
                visible: root.viewModel.canMove
                enabled: !root.viewModel.selectionIsLast
                icon.source: Icons.chevronDown
                ToolTip.text: "Demote the pattern down the list"
                onClicked: root.viewModel.handleDemoteClicked()
            }

            StyledButton {
                objectName: "deleteButton"
                Layout.preferredHeight: 50
                Layout.preferredWidth: 50
                Layout.alignment: Qt.AlignRight
                enabled: root.viewModel.haveSelection
                icon.source: Icons.deleteIcon
                icon.color: Styles.redIcon
                ToolTip.text: root.deleteTooltip
                onClicked: root.viewModel.handleDeleteClicked()
            }
        }

        ColumnLayout {
            id: addPanel
            objectName: "addPanel"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            spacing: Styles.stackSpacing

            StyledButton {
                id: addButton
                objectName: "addButton"
                Layout.preferredHeight: 50
                Layout.preferredWidth: 50
                visible: !root.viewModel.isAdding
                icon.source: Icons.plus
                icon.color: Styles.greenIcon
                ToolTip.text: root.addTooltip
                onClicked: root.viewModel.handleBeginAddClicked()
            }

            StyledButton {
                objectName: "cancelButton"
                Layout.preferredHeight: 50
                Layout.preferredWidth: 50
                visible: root.viewModel.isAdding
                icon.source: Icons.close
                icon.color: Styles.redIcon
                ToolTip.text: "Cancel"
                onClicked: root.viewModel.handleCancelAddClicked()
            }

            StyledButton {
                objectName: "confirmButton"
                Layout.preferredHeight: 50
                Layout.preferredWidth: 50
                visible: root.viewModel.isAdding
                enabled: root.viewModel.canConfirmAdd
                icon.source: Icons.check
                icon.color: Styles.greenIcon
                ToolTip.text: root.confirmTooltip
                onClicked: root.viewModel.handleConfirmAddClicked()
            }
        }
    }
}
