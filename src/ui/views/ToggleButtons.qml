import QtQuick
import Quenmarta.Styles

// A switch drawn as two icon buttons in one place: the off button while
// `value` is false, the on button while it is true. Both only emit
// `clicked`; the value changes when the view model says so. `name` names
// the switch for screen readers. When the value changes while the shown
// button has the focus, the focus passes to the button that replaces it,
// framed as before: the switch keeps the focus, and Space toggles it again.
FocusScope {
    id: root

    required property bool value
    property string name

    // The switch held the focus when its value last changed, and how the
    // focus had come (a key shows the frame, a click does not).
    property bool holdsFocus: false
    property int focusReason: Qt.OtherFocusReason

    signal clicked()

    // Called as a button takes or loses the focus: a button that loses it
    // because the value hid it leaves it to the other; one that loses it
    // otherwise (another control took it, the whole switch was hidden)
    // leaves it to nobody.
    function track(button: StyledButton) {
        if (button.activeFocus) {
            root.holdsFocus = true
            root.focusReason = button.focusReason
        } else if (button.visible || !root.visible) {
            root.holdsFocus = false
        }
    }

    function takeOver(button: StyledButton) {
        if (button.visible && root.holdsFocus && !button.activeFocus)
            button.forceActiveFocus(root.focusReason)
    }

    implicitWidth: Math.max(offButton.implicitWidth, onButton.implicitWidth)
    implicitHeight: 50

    StyledButton {
        id: offButton
        objectName: "offButton"
        anchors.fill: parent
        anchors.margins: 0
        fill: Styles.transparent
        visible: !root.value
        icon.source: Icons.toggleSwitchOffOutline
        Accessible.name: root.name + ": off"
        icon.width: 40
        icon.height: 40
        onClicked: root.clicked()
        onActiveFocusChanged: root.track(offButton)
        onVisibleChanged: root.takeOver(offButton)
    }

    StyledButton {
        id: onButton
        objectName: "onButton"
        anchors.fill: parent
        anchors.margins: 0
        fill: Styles.transparent
        visible: root.value
        icon.source: Icons.toggleSwitch
        Accessible.name: root.name + ": on"
        icon.width: 40
        icon.height: 40
        onClicked: root.clicked()
        onActiveFocusChanged: root.track(onButton)
        onVisibleChanged: root.takeOver(onButton)
    }
}
