import QtQuick
import Quenmarta.Controls

// One entry of a list editor: highlights itself while selected and asks to
// be selected when clicked or when one of its fields takes the focus.
FocusScope {
    id: root

    property bool selected: false
    default property alias content: holder.data

    signal activated()

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: holder.childrenRect.height + 8
    onActiveFocusChanged: if (root.activeFocus) root.activated()
    // Tab goes from row to row in the order they are shown, also when the
    // list reuses rows as they scroll.
    onYChanged: TabOrder.keepInOrder(root)

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: root.palette.highlight
        opacity: 0.35
        visible: root.selected
    }

    TapHandler { onTapped: root.activated() }

    Item {
        id: holder
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 4 }
        height: childrenRect.height
    }
}
