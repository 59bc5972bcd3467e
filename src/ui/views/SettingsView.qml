import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quenmarta.Styles
import Quenmarta.ViewModels

// The "Settings" tab: the default-browser, dark-mode and auto-update
// switches, and the notice of an available update. A build that cannot
// update itself says so in place of the auto-update switch.
Item {
    id: root

    required property SettingsViewModel viewModel
    // The maker's web site ("" when the build names none: no download link).
    property string site: ""

    RoundedFrame {
        anchors { fill: parent; margins: 10 }
    }

    // Columns: the labels, the switches right beside them, and the rest of
    // the width.
    GridLayout {
        anchors { fill: parent; margins: 10 + 5 }
        columns: 3
        rowSpacing: 0
        columnSpacing: 0

        StyledLabel { text: "Is Default Browser"; Layout.alignment: Qt.AlignVCenter }
        ToggleButtons {
            objectName: "defaultBrowserSwitch"
            name: "Is Default Browser"
            value: root.viewModel.isDefaultBrowser
            onClicked: root.viewModel.handleToggleDefaultBrowserClicked()
        }
        Item { Layout.fillWidth: true }

        // Shown as a list editor shows a change it could not save.
        StyledLabel {
            objectName: "defaultBrowserFailure"
            Layout.columnSpan: 3
            Layout.fillWidth: true
            visible: root.viewModel.defaultBrowserFailure !== ""
            text: "The default browser could not be changed: " + root.viewModel.defaultBrowserFailure
            wrapMode: Text.Wrap
            color: Styles.errorText
        }

        StyledLabel { text: "Dark Mode"; Layout.alignment: Qt.AlignVCenter }
        ToggleButtons {
            objectName: "darkModeSwitch"
            name: "Dark Mode"
            value: root.viewModel.darkMode
            onClicked: root.viewModel.handleToggleDarkModeClicked()
        }
        Item { Layout.fillWidth: true }

        StyledLabel { text: "Auto Update"; Layout.alignment: Qt.AlignVCenter }
        ToggleButtons {
            objectName: "autoUpdateSwitch"
            visible: root.viewModel.updatesBuiltIn
            name: "Auto Update"
            value: root.viewModel.autoUpdate
            onClicked: root.viewModel.handleToggleAutoUpdateClicked()
        }
        // In the switch's cell: a hidden item takes no cell of the grid.
        StyledLabel {
            objectName: "updatesOffNote"
            visible: !root.viewModel.updatesBuiltIn
            Layout.alignment: Qt.AlignVCenter
            text: "Off in this build: it does not update itself"
        }
        Item { Layout.fillWidth: true }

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
                visible: root.site !== ""
                target: root.site + Site.download
                ToolTip.text: "Download the update"
                contentItem: RowLayout {
                    spacing: Styles.stackSpacing
                    Label {
                        Layout.alignment: Qt.AlignVCenter
                        text: "Download now"
                        color: Styles.link
                    }
                    IconImage {
                        Layout.alignment: Qt.AlignVCenter
                        source: Icons.download
                        sourceSize.width: 20
                        sourceSize.height: 20
                        color: Styles.link
                    }
                }
            }
        }

        Item { Layout.fillHeight: true; Layout.columnSpan: 3 }
    }
}
