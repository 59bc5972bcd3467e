pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quenmarta.Models
import Quenmarta.Styles

// One filter: its name, find pattern and replace template, or the pattern
// editor while the find pattern is being edited.
RoundedFrame {
    id: root

    required property ObservableFilter filter

    implicitHeight: Math.max(editor.count > 0 ? editor.itemAt(0).implicitHeight : 0, row.implicitHeight)
                    + 2 * Styles.frameThickness

    // Made while an edit is open only, as in RuleCard.
    Repeater {
        id: editor
        model: root.filter.editor.isEditing ? 1 : 0
        delegate: PatternEditor {
            objectName: "patternEditor"
            x: Styles.frameThickness
            y: Styles.frameThickness
            width: root.width - 2 * Styles.frameThickness
            edit: root.filter.editor
        }
    }

    RowLayout {
        id: row
        objectName: "rowGrid"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: Styles.frameThickness }
        visible: !root.filter.editor.isEditing
        spacing: 0

        StyledTextField {
            objectName: "nameBox"
            label: "Name"
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: row.width / 3 - 2 * Styles.controlMargin
            placeholderText: "Enter a name"
            text: root.filter.name
            onTextEdited: root.filter.name = text
        }

        Item {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: row.width / 3
            implicitHeight: findBox.implicitHeight + 2 * Styles.controlMargin

            StyledTextField {
                id: findBox
                objectName: "findBox"
                label: "Find"
                anchors { fill: parent; margins: Styles.controlMargin }
                rightPadding: 50
                placeholderText: "Enter a find pattern"
                text: root.filter.userText
                onTextEdited: root.filter.userText = text
            }

            EditButton {
                objectName: "editButton"
                anchors { right: parent.right; top: parent.top; margins: Styles.controlMargin }
                visible: !root.filter.hasErrors
                onClicked: root.filter.editor.show()
            }
        }

        StyledTextField {
            objectName: "replaceBox"
            label: "Replace"
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: row.width / 3 - 2 * Styles.controlMargin
            placeholderText: "Enter a replace template"
            text: root.filter.template
            onTextEdited: root.filter.template = text
        }
    }
}
