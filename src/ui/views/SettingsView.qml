import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quenmarta.Styles
import Quenmarta.ViewModels

// The "Settings" tab: the default-browser, dark-mode and auto-update
// switches, and the notice of an available update.
Item {
    id: root

    required property SettingsViewModel viewModel

    RoundedFrame {
        anchors { fill: parent; margins: 10 }
    }

    GridLayout {
        anchors { fill: parent; margins: 10 + 5 }
        columns: 3
        rowSpacing: 0
        columnSpacing: 0

        StyledLabel { text: "Is Default Browser"; Layout.alignment: Qt.AlignVCenter }
        ToggleButtons {
            objectName: "defaultBrowserSwitch"
            Layout.columnSpan: 2
            value: root.viewModel.isDefaultBrowser
            onClicked: root.viewModel.handleToggleDefaultBrowserClicked()
        }

        StyledLabel { text: "Dark Mode"; Layout.alignment: Qt.AlignVCenter }
        ToggleButtons {
            objectName: "darkModeSwitch"
            Layout.columnSpan: 2
            value: root.viewModel.darkMode
            onClicked: root.viewModel.handleToggleDarkModeClicked()
        }

        StyledLabel { text: "Auto Update"; Layout.alignment: Qt.AlignVCenter }
        ToggleButtons {
            objectName: "autoUpdateSwitch"
            Layout.columnSpan: 2
            value: root.viewModel.autoUpdate
            onClicked: root.viewModel.handleToggleAutoUpdateClicked()
        }

        StyledColumn {
            objectName: "updatePanel"
            Layout.columnSpan: 3
            visible: root.viewModel.isUpdateAvailable

            StyledRow {
                Text {
                    Layout.alignment: Qt.AlignVCenter
                    text: "\u25CF"
                    font.pixelSize: 10
                    color: Styles.orangeCrayon
                }
                StyledLabel { Layout.alignment: Qt.AlignVCenter; text: "Update available:" }
                StyledLabel {
                    objectName: "nextVersion"
                    Layout.alignment: Qt.AlignVCenter
                    text: root.viewModel.nextVersion
                }
            }

            HyperlinkButton {
                objectName: "downloadLink"
                Layout.leftMargin: 20
                target: Site.download
                ToolTip.text: "Download the update"
                contentItem: RowLayout {
                    spacing: Styles.stackSpacing
                    Label {
                        Layout.alignment: Qt.AlignVCenter
                        text: "Download now"
                        color: Styles.blueCrayon
                    }
                    IconImage {
                        Layout.alignment: Qt.AlignVCenter
                        source: Icons.download
                        sourceSize.width: 20
                        sourceSize.height: 20
                        color: Styles.blueCrayon
                    }
                }
            }
        }

        Item { Layout.fillHeight: true; Layout.columnSpan: 3 }
    }
}
