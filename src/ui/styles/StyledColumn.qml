import QtQuick
import QtQuick.Layouts

// A vertical stack with the window's spacing and margin.
ColumnLayout {
    Layout.margins: Styles.controlMargin
    spacing: Styles.stackSpacing
}
