import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quenmarta.Models
import Quenmarta.Styles

// Edits the kind and text of a card's pattern; shown over the card while
// the edit is open. Apply hands the edit to the card, Cancel drops it.
RowLayout {
    id: root

    required property PatternEdit edit

    visible: root.edit.isEditing
    spacing: 0
    // Escape does what the Cancel button does.
    Keys.onEscapePressed: root.edit.cancel()

    StyledComboBox {
        id: kindBox
        objectName: "kindBox"
        label: "Pattern kind"
        Layout.minimumWidth: 125
        // As wide as its longest kind ("Starts With"), whichever is shown.
        implicitContentWidthPolicy: ComboBox.WidestText
        Layout.alignment: Qt.AlignTop
        model: root.edit.patternTypes
        currentIndex: kindBox.count > 0 ? kindBox.find(root.edit.patternType) : -1
        onActivated: (index) => { root.edit.patternType = root.edit.patternTypes[index] }
    }

    StyledTextField {
        objectName: "editorText"
        label: "Pattern"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        placeholderText: "Enter text"
        text: root.edit.userText
        onTextEdited: root.edit.userText = text
    }

    StyledButton {
        objectName: "editorApplyButton"
        Layout.alignment: Qt.AlignTop
        icon.source: Icons.check
        icon.color: Styles.greenIcon
        ToolTip.text: "Apply"
        onClicked: root.edit.apply()
    }

    StyledButton {
        objectName: "editorCancelButton"
        Layout.alignment: Qt.AlignTop
        icon.source: Icons.close
        icon.color: Styles.redIcon
        ToolTip.text: "Cancel"
        onClicked: root.edit.cancel()
    }
}
