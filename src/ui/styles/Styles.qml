pragma Singleton
import QtQuick

// The palette of the window: seventeen named colours, a solid brush for each
// (in Qt Quick a brush is the colour a Rectangle or border is filled with),
// the few colours that differ between dark and light, and the measures the
// styled controls share.
QtObject {
    // Whether the window is dark; the main window binds it to the theme.
    property bool dark: false

    readonly property color oceanBlue: "#ff005c8d"
    readonly property color skyBlue: "#ff8cd1f4"
    readonly property color licoriceBlack: "#ff000000"
    readonly property color leadBlack2: "#ff363636"
    readonly property color leadBlack: "#ff262626"
    readonly property color mercuryGrey: "#ffeeeeee"
    readonly property color snowWhite: "#ffffffff"
    readonly property color tealCrayon: "#ff5fdfc8"
    readonly property color blueCrayon: "#ff0096ff"
    readonly property color purpleCrayon: "#ff7981fe"
    readonly property color orangeCrayon: "#ffff9400"
    readonly property color pinkCrayon: "#ffff85fe"
    readonly property color redCrayon: "#ffff2f91"
    readonly property color greenCrayon: "#ff00fa91"
    readonly property color limeCrayon: "#ffd4fb7a"
    readonly property color tanCrayon: "#ffffd478"
    readonly property color peachCrayon: "#ffff7e79"

    readonly property color oceanBlueBrush: oceanBlue
    readonly property color skyBlueBrush: skyBlue
    readonly property color licoriceBlackBrush: licoriceBlack
    readonly property color leadBlack2Brush: leadBlack2
    readonly property color leadBlackBrush: leadBlack
    readonly property color mercuryGreyBrush: mercuryGrey
    readonly property color snowWhiteBrush: snowWhite
    readonly property color tealCrayonBrush: tealCrayon
    readonly property color blueCrayonBrush: blueCrayon
    readonly property color purpleCrayonBrush: purpleCrayon
    readonly property color orangeCrayonBrush: orangeCrayon
    readonly property color pinkCrayonBrush: pinkCrayon
    readonly property color redCrayonBrush: redCrayon
    readonly property color greenCrayonBrush: greenCrayon
    readonly property color limeCrayonBrush: limeCrayon
    readonly property color tanCrayonBrush: tanCrayon
    readonly property color peachCrayonBrush: peachCrayon

    // Links: 4.5:1 or more against the window in either theme.
    readonly property color link: dark ? blueCrayon : oceanBlue
    // The frame of the control that has the keyboard focus: 3:1 or more
    // against the window and the fields in either theme.
    readonly property color focusFrame: dark ? skyBlue : oceanBlue
    readonly property int focusFrameWidth: 2
    // The icons of adding and confirming (green) and of removing and
    // cancelling (red): the crayons in the dark theme, darker shades of
    // them in the light one (the crayons reach 1.4:1 and 3.5:1 on white),
    // so that each stands out by 3:1 or more from the buttons and the
    // window in either theme.
    readonly property color greenIcon: dark ? greenCrayon : "#ff00854d"
    readonly property color redIcon: dark ? redCrayon : "#ffd1006a"
    // Text that reports a failure: 4.5:1 or more against the window in
    // either theme (the red crayon reaches 4.4:1 on the dark window).
    readonly property color errorText: dark ? "#ffff6fae" : "#ffd1006a"

    // Combo boxes, labels, text fields, buttons and stacks keep this margin.
    readonly property int controlMargin: 5
    // Corner radius of combo boxes, text fields and buttons.
    readonly property int controlRadius: 10
    // Space between the children of a stack.
    readonly property int stackSpacing: 5
    // Frames around the views and the cards.
    readonly property int frameRadius: 15
    readonly property int frameThickness: 2
    // Fully transparent white: the background of icon-only buttons that sit
    // on a text field or stand for a switch.
    readonly property color transparent: "#00ffffff"
}
