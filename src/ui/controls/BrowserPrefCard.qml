import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quenmarta.Models
import Quenmarta.Styles

// One app: the command that starts it and the name shown for it. The
// command of an app that already exists cannot be changed; a tool tip says
// so even though the field is disabled.
RoundedFrame {
    id: root

    required property ObservableBrowser browser

    implicitHeight: row.implicitHeight + 2 * Styles.frameThickness

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: Styles.frameThickness }
        spacing: 0

        Item {
            id: commandCell
            objectName: "commandCell"

            // The field's "cannot-edit" state.
            readonly property bool cannotEdit: !root.browser.canSetCommand

            Layout.fillWidth: true
            Layout.preferredWidth: row.width * 2 / 3
            implicitHeight: commandBox.implicitHeight + 2 * Styles.controlMargin
            ToolTip.delay: 500
            ToolTip.text: commandCell.cannotEdit ? "To edit a command, add a new app." : ""
            ToolTip.visible: commandCell.cannotEdit && commandHover.hovered

            // A disabled field gets no hover events; its cell does.
            HoverHandler { id: commandHover }

            StyledTextField {
                id: commandBox
                objectName: "commandBox"
                label: "Command"
                anchors { fill: parent; margins: Styles.controlMargin }
                enabled: root.browser.canSetCommand
                text: root.browser.command
                onTextEdited: root.browser.command = text
            }
        }

        StyledTextField {
            objectName: "nameBox"
            label: "App Name"
            Layout.fillWidth: true
            Layout.preferredWidth: row.width / 3 - 2 * Styles.controlMargin
            text: root.browser.cosmeticName
            onTextEdited: root.browser.cosmeticName = text
        }
    }
}
