pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quenmarta.Controls
import Quenmarta.Styles

// The skeleton of the rules, filters and apps tabs: column titles with a
// help link, the card of the item being added, the list of cards (disabled
// and blurred while adding) and a column of buttons on the right. The view
// binds its view model's flags and forwards the buttons' signals to it.
Item {
    id: root

    // The view model's state.
    required property bool isAdding
    required property bool confirmEnabled
    required property bool selectionPanelEnabled
    required property bool promoteEnabled
    required property bool demoteEnabled
    required property bool deleteEnabled

    // What differs between the three views.
    required property bool canMove
    required property url helpPage
    required property string helpTooltip
    required property string addTooltip
    required property string confirmTooltip
    required property string deleteTooltip
    required property int selectionRightMargin

    // The view's own parts: its column titles, the card of the item being
    // added, and its list. They are declared in the view, so that the
    // list's delegates are made in the view's context.
    property alias titles: headerHolder.data
    property alias addRow: addHolder.data
    property alias list: listArea.data
    // The width of the card of the item being added.
    readonly property real addRowWidth: addHolder.width

    signal beginAddClicked()
    signal cancelAddClicked()
    signal confirmAddClicked()
    signal deleteClicked()
    signal promoteClicked()
    signal demoteClicked()

    AnyBooleanTrueToBlurEffectConverter { id: blurConverter }
    BoolToOpacityConverter { id: opacityConverter }

    HyperlinkButton {
        objectName: "helpLink"
        anchors { right: parent.right; top: parent.top; topMargin: 5; rightMargin: 10 }
        target: root.helpPage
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

        Item {
            id: addHolder
            objectName: "addRow"
            Layout.fillWidth: true
            Layout.margins: 10
            implicitHeight: addHolder.childrenRect.height
            visible: root.isAdding
        }

        Item {
            id: listArea
            objectName: "listArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            enabled: !root.isAdding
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
        radius: blurConverter.convert([root.isAdding])
        fill: root.palette.window
    }

    Item {
        id: panels
        anchors { right: parent.right; bottom: parent.bottom; top: parent.top; topMargin: headerHolder.height }
        width: Math.max(addPanel.implicitWidth, selectionPanel.implicitWidth + root.selectionRightMargin)

        ColumnLayout {
            id: selectionPanel
            objectName: "selectionPanel"
            anchors { left: parent.left; right: parent.right; top: parent.top
                      topMargin: 15; rightMargin: root.selectionRightMargin }
            spacing: Styles.stackSpacing
            opacity: opacityConverter.convert(root.isAdding)
            enabled: root.selectionPanelEnabled

            Item { implicitHeight: 50 }

            StyledButton {
                objectName: "promoteButton"
                Layout.preferredHeight: 50
                Layout.preferredWidth: 50
                visible: root.canMove
                enabled: root.promoteEnabled
                icon.source: Icons.chevronUp
                ToolTip.text: "Promote the pattern up the list"
                onClicked: root.promoteClicked()
            }

            StyledButton {
                objectName: "demoteButton"
                Layout.preferredHeight: 50
                Layout.preferredWidth: 50
                visible: root.canMove
                enabled: root.demoteEnabled
                icon.source: Icons.chevronDown
                ToolTip.text: "Demote the pattern down the list"
                onClicked: root.demoteClicked()
            }

            StyledButton {
                objectName: "deleteButton"
                Layout.preferredHeight: 50
                Layout.preferredWidth: 50
                Layout.alignment: Qt.AlignRight
                enabled: root.deleteEnabled
                icon.source: Icons.deleteIcon
                icon.color: Styles.redCrayon
                ToolTip.text: root.deleteTooltip
                onClicked: root.deleteClicked()
            }
        }

        ColumnLayout {
            id: addPanel
            objectName: "addPanel"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            spacing: Styles.stackSpacing

            StyledButton {
                objectName: "addButton"
                Layout.preferredHeight: 50
                Layout.preferredWidth: 50
                visible: !root.isAdding
                icon.source: Icons.plus
                icon.color: Styles.greenCrayon
                ToolTip.text: root.addTooltip
                onClicked: root.beginAddClicked()
            }

            StyledButton {
                objectName: "cancelButton"
                Layout.preferredHeight: 50
                Layout.preferredWidth: 50
                visible: root.isAdding
                icon.source: Icons.close
                icon.color: Styles.redCrayon
                ToolTip.text: "Cancel"
                onClicked: root.cancelAddClicked()
            }

            StyledButton {
                objectName: "confirmButton"
                Layout.preferredHeight: 50
                Layout.preferredWidth: 50
                visible: root.isAdding
                enabled: root.confirmEnabled
                icon.source: Icons.check
                icon.color: Styles.greenCrayon
                ToolTip.text: root.confirmTooltip
                onClicked: root.confirmAddClicked()
            }
        }
    }
}
