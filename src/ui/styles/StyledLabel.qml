import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A text block with the window's margin.
Label {
    Layout.margins: Styles.controlMargin
}
