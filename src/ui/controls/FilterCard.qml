pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quenmarta.Models
import Quenmarta.Styles

// One filter: its name, find pattern and replace template, or the pattern
// editor while the find pattern is being edited. As in RuleCard, its
// controls are made only once it is `live`, and faces stand in for them
// until then.
RoundedFrame {
    id: root

    required property ObservableFilter filter
    // Whether the card is in use; the list's rows bind it to their
    // selection and focus. A card keeps the controls it made until it is
    // `released` (its row leaves the list or is pooled for reuse), so that
    // leaving a card destroys no control that is still closing or that a
    // key press just left.
    property bool live: true
    property bool kept: false
    readonly property bool made: root.live || root.kept
    onLiveChanged: if (root.live) root.kept = true

    function release() {
        root.kept = false
    }

    // The card is wanted: the list selects its row, which makes it live.
    signal used()

    implicitHeight: Math.max(editor.count > 0 ? editor.itemAt(0).implicitHeight : 0,
                             controls.count > 0 ? controls.itemAt(0).implicitHeight : 0,
                             faces.implicitHeight)
                    + 2 * Styles.frameThickness

    // The fields, while they are made.
    property StyledTextField nameBox: null
    property StyledTextField findBox: null
    property StyledTextField replaceBox: null

    // Makes the controls if need be.
    function make() {
        if (!root.made)
            root.used()
    }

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

    // The faces, until the controls are made.
    RowLayout {
        id: faces
        objectName: "faces"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: Styles.frameThickness }
        visible: !root.made && !root.filter.editor.isEditing
        spacing: 0

        FieldFace {
            objectName: "nameFace"
            label: "Name"
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: faces.width / 3 - 2 * Styles.controlMargin
            placeholderText: "Enter a name"
            text: root.filter.name
            onTaken: (at, clicked) => { root.make(); Cards.handOverField(root.nameBox, at, clicked) }
        }

        Item {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: faces.width / 3
            implicitHeight: findFace.implicitHeight + 2 * Styles.controlMargin

            FieldFace {
                id: findFace
                objectName: "findFace"
                label: "Find"
                anchors { fill: parent; margins: Styles.controlMargin }
                rightPadding: 50
                placeholderText: "Enter a find pattern"
                text: root.filter.userText
                onTaken: (at, clicked) => { root.make(); Cards.handOverField(root.findBox, at, clicked) }
            }

            EditFace {
                objectName: "editFace"
                anchors { right: parent.right; top: parent.top; margins: Styles.controlMargin }
                visible: !root.filter.hasErrors
                onTaken: {
                    root.make()
                    root.filter.editor.show()
                }
            }
        }

        FieldFace {
            objectName: "replaceFace"
            label: "Replace"
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: faces.width / 3 - 2 * Styles.controlMargin
            placeholderText: "Enter a replace template"
            text: root.filter.template
            onTaken: (at, clicked) => { root.make(); Cards.handOverField(root.replaceBox, at, clicked) }
        }
    }

    // The controls, once the card is live. (A Repeater of one, as above.)
    Repeater {
        id: controls
        model: root.made ? 1 : 0
        delegate: RowLayout {
            id: row
            objectName: "rowGrid"
            x: Styles.frameThickness
            y: Styles.frameThickness
            width: root.width - 2 * Styles.frameThickness
            visible: !root.filter.editor.isEditing
            spacing: 0
            Component.onCompleted: {
                root.nameBox = nameBox
                root.findBox = findBox
                root.replaceBox = replaceBox
            }

            StyledTextField {
                id: nameBox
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
                id: replaceBox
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
}
