pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quenmarta.Models
import Quenmarta.Styles

// One rule: its pattern, whether it matches links or apps, and the app and
// profile it opens in; or the pattern editor while the pattern is edited.
// The catch-all rule keeps its pattern and type.
//
// Its controls (a field, a button and three combo boxes) are made only once
// the card is `live`; until then it shows faces that look the same, in the
// same places: a list makes a card for each row that scrolls into view, and
// only the selected or focused card is ever edited. A face that takes the
// focus or is clicked makes the card ask to be used (`used`); once it is
// live, the face's control takes the focus (a combo box opens, a field puts
// its cursor where it was clicked).
RoundedFrame {
    id: root

    required property ObservableRule rule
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

    // The controls, while they are made.
    property StyledTextField patternBox: null
    property StyledComboBox typeBox: null
    property StyledComboBox appBox: null
    property StyledComboBox profileBox: null

    // Makes the controls if need be.
    function make() {
        if (!root.made)
            root.used()
    }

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

    // The faces, until the controls are made.
    RowLayout {
        id: faces
        objectName: "faces"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: Styles.frameThickness }
        visible: !root.made && !root.rule.editor.isEditing
        spacing: 0

        Item {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: faces.width * 2 / 7
            implicitHeight: patternFace.implicitHeight + 2 * Styles.controlMargin
            enabled: !root.rule.isCatchAll

            FieldFace {
                id: patternFace
                objectName: "patternFace"
                label: "Pattern"
                anchors { fill: parent; margins: Styles.controlMargin }
                rightPadding: 50
                placeholderText: "Enter a pattern"
                text: root.rule.pattern
                errorText: root.rule.patternError
                onTaken: (at, clicked) => { root.make(); Cards.handOverField(root.patternBox, at, clicked) }
            }

            EditFace {
                objectName: "editFace"
                anchors { right: parent.right; top: parent.top; margins: Styles.controlMargin }
                visible: !root.rule.hasErrors
                onTaken: {
                    root.make()
                    root.rule.editor.show()
                }
            }
        }

        ChoiceFace {
            objectName: "typeFace"
            label: "Type"
            // Never narrower than its own width: its text stays whole in a small window.
            Layout.minimumWidth: implicitWidth
            Layout.fillWidth: true
            Layout.preferredWidth: faces.width / 7 - 2 * Styles.controlMargin
            enabled: !root.rule.isCatchAll
            text: root.rule.type
            onTaken: (at, clicked) => { root.make(); Cards.handOverChoice(root.typeBox, clicked) }
        }

        ChoiceFace {
            objectName: "appFace"
            label: "App"
            Layout.fillWidth: true
            Layout.preferredWidth: faces.width * 2 / 7 - 2 * Styles.controlMargin
            enabled: root.rule.haveBrowserChoices
            text: root.rule.browserName
            onTaken: (at, clicked) => { root.make(); Cards.handOverChoice(root.appBox, clicked) }
        }

        ChoiceFace {
            objectName: "profileFace"
            label: "Profile"
            Layout.fillWidth: true
            Layout.preferredWidth: faces.width * 2 / 7 - 2 * Styles.controlMargin
            enabled: root.rule.haveProfileChoices
            text: root.rule.profileName
            onTaken: (at, clicked) => { root.make(); Cards.handOverChoice(root.profileBox, clicked) }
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
            visible: !root.rule.editor.isEditing
            spacing: 0
            Component.onCompleted: {
                root.patternBox = patternBox
                root.typeBox = typeBox
                root.appBox = appBox
                root.profileBox = profileBox
            }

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
                    label: "Pattern"
                    anchors { fill: parent; margins: Styles.controlMargin }
                    rightPadding: 50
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
                Layout.minimumWidth: implicitWidth
                Layout.fillWidth: true
                Layout.preferredWidth: row.width / 7 - 2 * Styles.controlMargin
                enabled: !root.rule.isCatchAll
                model: root.rule.typeChoices
                currentIndex: typeBox.count > 0 ? typeBox.find(root.rule.type) : -1
                onActivated: (index) => { root.rule.type = root.rule.typeChoices[index] }
            }

            StyledComboBox {
                id: appBox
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
                id: profileBox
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
}
