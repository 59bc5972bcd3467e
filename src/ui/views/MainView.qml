import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quenmarta.Controls
import Quenmarta.Styles
import Quenmarta.ViewModels

// The window's content: the URL bar that shows and opens the app a link
// would open in, the four tabs on the left and the scan button below them.
// The launch button is the default button: Enter presses it wherever the
// focus is, unless the focused control takes the key itself (an open
// drop-down, for one); keys a control leaves come up to this item.
Item {
    id: root

    required property MainViewModel viewModel

    // Presses the launch button when it is enabled; says whether it did.
    function pressDefaultButton(): bool {
        if (!launchButton.enabled)
            return false
        launchButton.clicked()
        return true
    }

    Keys.onReturnPressed: (event) => { event.accepted = root.pressDefaultButton() }
    Keys.onEnterPressed: (event) => { event.accepted = root.pressDefaultButton() }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RoundedFrame {
            objectName: "urlBar"
            Layout.fillWidth: true
            Layout.margins: 10
            implicitHeight: urlRow.implicitHeight + 2 * Styles.frameThickness

            RowLayout {
                id: urlRow
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                          margins: Styles.frameThickness }
                spacing: 0

                StyledTextField {
                    id: urlBox
                    objectName: "urlBox"
                    label: "URL"
                    Layout.fillWidth: true
                    placeholderText: "Enter a URL"
                    text: root.viewModel.launchUrl
                    onTextEdited: root.viewModel.launchUrl = text
                }

                StyledButton {
                    id: launchButton
                    objectName: "launchButton"
                    display: AbstractButton.TextBesideIcon
                    enabled: root.viewModel.launchUrl !== "" && root.viewModel.browserToLaunchName !== ""
                    ToolTip.text: "Open in " + root.viewModel.browserToLaunchName
                    // Before a link has an app, the name says what the button does.
                    label: root.viewModel.browserToLaunchName !== "" ? launchButton.ToolTip.text
                                                                     : "Open the URL in the app the rules choose"
                    onClicked: root.viewModel.handleLaunchClicked()

                    contentItem: RowLayout {
                        spacing: Styles.stackSpacing
                        Label {
                            objectName: "launchAppName"
                            Layout.margins: -1
                            Layout.alignment: Qt.AlignVCenter
                            visible: root.viewModel.browserToLaunchName !== ""
                            text: root.viewModel.browserToLaunchName
                            color: launchButton.palette.buttonText
                        }
                        IconImage {
                            Layout.alignment: Qt.AlignVCenter
                            source: Icons.openInApp
                            sourceSize.width: 24
                            sourceSize.height: 24
                            color: launchButton.palette.buttonText
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ColumnLayout {
                objectName: "tabStrip"
                Layout.fillHeight: true
                spacing: 0

                ButtonGroup { id: tabGroup }

                TabStripButton {
                    id: rulesTab
                    objectName: "rulesTab"
                    ButtonGroup.group: tabGroup
                    checked: true
                    icon.source: Icons.link
                    ToolTip.text: "Rules"
                }
                TabStripButton {
                    id: appsTab
                    objectName: "appsTab"
                    ButtonGroup.group: tabGroup
                    icon.source: Icons.earth
                    ToolTip.text: "Apps"
                }
                TabStripButton {
                    id: filtersTab
                    objectName: "filtersTab"
                    ButtonGroup.group: tabGroup
                    icon.source: Icons.filter
                    ToolTip.text: "Filters"
                }
                TabStripButton {
                    id: settingsTab
                    objectName: "settingsTab"
                    ButtonGroup.group: tabGroup
                    ToolTip.text: "Settings"
                    contentItem: AlertTabHeader {
                        objectName: "settingsHeader"
                        isAlertOn: root.viewModel.isUpdateAvailable
                        headerContent: IconImage {
                            source: Icons.cog
                            sourceSize.width: 40
                            sourceSize.height: 40
                            color: palette.buttonText
                        }
                    }
                }

                Item { Layout.fillHeight: true }

                StyledButton {
                    objectName: "refreshButton"
                    Layout.margins: 10
                    Layout.preferredHeight: 50
                    Layout.alignment: Qt.AlignBottom
                    icon.source: Icons.refresh
                    ToolTip.text: "Scan for browsers and profiles"
                    onClicked: root.viewModel.handleRefreshClicked()
                }
            }

            TabPages {
                objectName: "tabPages"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: rulesTab.checked ? 0 : appsTab.checked ? 1 : filtersTab.checked ? 2 : 3
                viewModel: root.viewModel
            }
        }
    }
}
