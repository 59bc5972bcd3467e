import QtQuick

// The frame of the views and the cards: a rounded border around its content.
Rectangle {
    color: "transparent"
    radius: Styles.frameRadius
    border.width: Styles.frameThickness
    border.color: Styles.leadBlack2Brush
}
