pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quenmarta.Models
import Quenmarta.Styles

// One rule: its pattern, whether it matches links or apps, and the app and
// profile it opens in; or the pattern editor while the pattern is edited.
// The catch-all rule keeps its pattern and type.
RoundedFrame {
    id: root

    required property ObservableRule rule

    implicitHeight: Math.max(editor.count > 0 ? editor.itemAt(0).implicitHeight : 0, row.implicitHeight)
                    + 2 * Styles.frameThickness

    // The editor (a combo box, a field and two buttons with icons) is made
    // when an edit opens and dropped when it closes: most cards are never
    // edited, and made up front it was four of the card's nine controls, in
    // the window's first frame and in every frame that scrolls new cards
    // into view. (A Repeater of one, not a Loader: Qt 6.4's Loader cannot
    // make a component bound to its file.)
    Repeater {
        id: editor
        model: root.rule.editor.isEditing ? 1 : 0
        delegate: PatternEditor {
            objectName: "patternEditor"
            x: Styles.frameThickness
            y: Styles.frameThickness
            width: root.width - 2 * Styles.frameThickness
            edit: root.rule.editor
        }
    }

    RowLayout {
        id: row
        objectName: "rowGrid"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: Styles.frameThickness }
        visible: !root.rule.editor.isEditing
        spacing: 0

        Item {
            objectName: "patternGrid"
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: row.width * 2 / 7
            implicitHeight: patternBox.implicitHeight + 2 * Styles.controlMargin
            enabled: !root.rule.isCatchAll

            StyledTextField {
                id: patternBox
                objectName: "patternBox"
                anchors { fill: parent; margins: Styles.controlMargin }
                rightPadding: 50
                label: "Pattern"
                placeholderText: "Enter a pattern"
                text: root.rule.pattern
                errorText: root.rule.patternError
                onTextEdited: root.rule.pattern = text
            }

            EditButton {
                objectName: "editButton"
                anchors { right: parent.right; top: parent.top; margins: Styles.controlMargin }
                visible: !root.rule.hasErrors
                onClicked: root.rule.editor.show()
            }
        }

        StyledComboBox {
            id: typeBox
            objectName: "typeBox"
            label: "Type"
            // Never narrower than its own width: its text stays whole in a small window.
            Layout.minimumWidth: typeBox.implicitWidth
            Layout.fillWidth: true
            Layout.preferredWidth: row.width / 7 - 2 * Styles.controlMargin
            enabled: !root.rule.isCatchAll
            model: root.rule.typeChoices
            currentIndex: typeBox.count > 0 ? typeBox.find(root.rule.type) : -1
            onActivated: (index) => { root.rule.type = root.rule.typeChoices[index] }
        }

        StyledComboBox {
            objectName: "appBox"
            label: "App"
            Layout.fillWidth: true
            Layout.preferredWidth: row.width * 2 / 7 - 2 * Styles.controlMargin
            enabled: root.rule.haveBrowserChoices
            model: root.rule.browserNames
            currentIndex: root.rule.browserIndex
            onActivated: (index) => root.rule.selectBrowserAt(index)
        }

        StyledComboBox {
            objectName: "profileBox"
            label: "Profile"
            Layout.fillWidth: true
            Layout.preferredWidth: row.width * 2 / 7 - 2 * Styles.controlMargin
            enabled: root.rule.haveProfileChoices
            model: root.rule.profileNames
            currentIndex: root.rule.profileIndex
            onActivated: (index) => root.rule.selectProfileAt(index)
        }
    }
}
