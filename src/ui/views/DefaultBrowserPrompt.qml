import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Quenmarta.Styles
import Quenmarta.ViewModels

// The first start's question whether Quenmarta should become the default
// browser: shown over the window while the question is open, answered once
// with yes or no. It is modal: the window behind is dimmed and takes no
// input, and the keyboard stays in the question. "Yes" has the focus at
// first, as in the system's own question; Tab moves between the two
// buttons, Enter presses the focused one and Escape answers no.
Popup {
    id: root

    required property DefaultBrowserQuestionViewModel question

    objectName: "defaultBrowserPrompt"
    anchors.centerIn: parent
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.NoAutoClose
    visible: root.question.isOpen
    padding: 2 * Styles.controlMargin

    // Half-transparent black over either theme.
    T.Overlay.modal: Rectangle { color: "#80000000" }

    onOpened: yesButton.forceActiveFocus(Qt.TabFocusReason)
    // The popup's own item is the dialog a screen reader meets (a Popup is
    // no Item, so it cannot carry the name itself): the question names it.
    Component.onCompleted: root.contentItem.parent.Accessible.name = questionText.text

    ColumnLayout {
        spacing: Styles.controlMargin
        Keys.onEscapePressed: root.question.answer(false)

        StyledLabel {
            id: questionText
            objectName: "defaultBrowserQuestionText"
            text: "Make Quenmarta your default browser?"
            font.bold: true
        }

        StyledLabel {
            text: "Links you open in other apps then come to Quenmarta, which opens each\n"
                  + "in the browser your rules choose. You can change this later in Settings."
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight

            StyledButton {
                id: noButton
                objectName: "defaultBrowserNo"
                display: AbstractButton.TextOnly
                text: "No"
                Keys.onReturnPressed: noButton.clicked()
                Keys.onEnterPressed: noButton.clicked()
                onClicked: root.question.answer(false)
            }
            StyledButton {
                id: yesButton
                objectName: "defaultBrowserYes"
                display: AbstractButton.TextOnly
                text: "Yes"
                Accessible.defaultButton: true
                Keys.onReturnPressed: yesButton.clicked()
                Keys.onEnterPressed: yesButton.clicked()
                onClicked: root.question.answer(true)
            }
        }
    }
}
