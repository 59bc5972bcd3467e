import QtQuick
import QtQuick.Layouts

// A horizontal stack with the window's spacing and margin.
RowLayout {
    Layout.margins: Styles.controlMargin
    spacing: Styles.stackSpacing
}
