import QtQuick
import QtQuick.Controls.Basic
import Quenmarta.Styles

// The pencil at the right end of a card's pattern field: opens the card's
// pattern editor. It lies over the field's right padding.
StyledButton {
    implicitWidth: 30
    fill: Styles.transparent
    icon.source: Icons.pencil
    ToolTip.text: "Edit this pattern"
}
