import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quenmarta.Styles
import Quenmarta.ViewModels

// The first start's question whether Quenmarta should become the default
// browser: shown over the window while the question is open, answered once
// with yes or no.
Popup {
    id: root

    required property DefaultBrowserQuestionViewModel question

    objectName: "defaultBrowserPrompt"
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: root.question.isOpen
    padding: 2 * Styles.controlMargin

    ColumnLayout {
        spacing: Styles.controlMargin

        StyledLabel {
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
                objectName: "defaultBrowserNo"
                display: AbstractButton.TextOnly
                text: "No"
                onClicked: root.question.answer(false)
            }
            StyledButton {
                objectName: "defaultBrowserYes"
                display: AbstractButton.TextOnly
                text: "Yes"
                onClicked: root.question.answer(true)
            }
        }
    }
}
