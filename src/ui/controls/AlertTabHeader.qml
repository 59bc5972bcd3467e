import QtQuick
import QtQuick.Controls.Basic
import Quenmarta.Styles

// A tab header that can carry an orange dot at its bottom right corner.
// `headerContent` is the component shown in the middle; null shows nothing.
Item {
    id: root

    property Component headerContent: defaultContent
    property bool isAlertOn: true

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight

    Component {
        id: defaultContent
        Label { text: "HeaderName" }
    }

    Loader {
        id: content
        objectName: "headerContent"
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        sourceComponent: root.headerContent
    }

    Text {
        objectName: "alertDot"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        text: "\u25CF"
        font.pixelSize: 10
        color: Styles.orangeCrayon
        visible: root.isAlertOn
    }
}
