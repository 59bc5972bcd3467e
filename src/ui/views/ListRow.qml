import QtQuick

// One entry of a list editor: highlights itself while selected and asks to
// be selected when clicked or when one of its fields takes the focus. A
// row that takes the focus (Tab past the last card in view) scrolls its
// list to show it whole.
FocusScope {
    id: root

    property bool selected: false
    default property alias content: holder.data

    signal activated()

    // Scrolls the list no further than it takes to show this row; a row
    // taller than the list shows its top.
    function showInList() {
        const list = root.ListView.view
        if (!list)
            return
        if (root.y < list.contentY || root.height > list.height)
            list.contentY = root.y
        else if (root.y + root.height > list.contentY + list.height)
            list.contentY = root.y + root.height - list.height
        // The rows that came into view are made now, not at the next frame:
        // the next Tab goes on to them.
        list.forceLayout()
    }

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: holder.childrenRect.height + 8
    onActiveFocusChanged: {
        if (!root.activeFocus)
            return
        root.activated()
        root.showInList()
    }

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
