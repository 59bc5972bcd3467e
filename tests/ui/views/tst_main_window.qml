pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quenmarta.ViewModels
import Quenmarta.Views
import Quenmarta.ViewsTest

// The main window with its URL bar, tabs and settings, over the view models
// of a temporary sample database.
Item {
    id: host
    width: 100
    height: 100

    Component {
        id: fixtureComponent
        ViewsFixture {}
    }

    Component {
        id: windowComponent
        MainWindow {}
    }

    TestCase {
        id: tc
        name: "MainWindow"
        when: windowShown

        // How long to wait for the view models' asynchronous work: generous,
        // for the sanitizer builds.
        readonly property int patience: 30000

        property ViewsFixture fixture: null
        property MainViewModel vm: null
        property MainWindow window: null

        function init() {
            failOnWarning(/.?/)
            OpenedUrls.clear()
            fixture = createTemporaryObject(fixtureComponent, host)
            vm = fixture.mainViewModel
            window = createTemporaryObject(windowComponent, null, { viewModel: vm, version: "1.2.3" })
            tryVerify(() => window.visible && window.active !== undefined, tc.patience)
            waitForRendering(window.contentItem)
        }

        // The view goes before the view models it binds.
        function cleanup() {
            if (window) {
                window.destroy()
                window = null
                wait(0)
            }
        }

        function child(name) {
            const found = findChild(window.contentItem, name)
            verify(found, name)
            return found
        }

        function typeInto(field, text) {
            field.forceActiveFocus()
            for (const c of text)
                keyClick(c)
        }

        function test_fresh_window() {
            compare(window.width, 800)
            compare(window.height, 450)
            compare(window.title, "Quenmarta | Version 1.2.3 ")
            verify(child("rulesTab").checked)
            compare(child("tabPages").currentIndex, 0)
        }

        function test_tabs_in_order_with_tooltips_data() {
            return [
                { tag: "Rules", tab: "rulesTab", page: 0 },
                { tag: "Apps", tab: "appsTab", page: 1 },
                { tag: "Filters", tab: "filtersTab", page: 2 },
                { tag: "Settings", tab: "settingsTab", page: 3 },
            ]
        }

        function test_tabs_in_order_with_tooltips(data) {
            const tab = child(data.tab)
            compare(tab.ToolTip.text, data.tag)
            mouseClick(tab)
            verify(tab.checked)
            compare(child("tabPages").currentIndex, data.page)
            // The strip runs top to bottom in the order of the pages.
            verify(tab.y >= 0)
            if (data.page > 0)
                verify(tab.y > child(test_tabs_in_order_with_tooltips_data()[data.page - 1].tab).y)
        }

        // The design-time composition's launcher previews no app, so the
        // button stays disabled whatever the URL: the app name is hidden and
        // Enter does nothing.
        function test_launch_button_needs_url_and_app() {
            const button = child("launchButton")
            const name = child("launchAppName")
            let clicks = 0
            button.clicked.connect(() => clicks++)
            verify(!button.enabled)
            verify(!name.visible)
            compare(button.ToolTip.text, "Open in ")
            typeInto(child("urlBox"), "https://mail.example.org")
            compare(vm.launchUrl, "https://mail.example.org")
            compare(vm.browserToLaunchName, "")
            verify(!button.enabled)
            verify(!name.visible)
            keyClick(Qt.Key_Return)
            compare(clicks, 0)
            child("urlBox").selectAll()
            keyClick(Qt.Key_Backspace)
            compare(vm.launchUrl, "")
        }

        function test_switches_data() {
            return [
                { tag: "Dark Mode", name: "darkModeSwitch", value: () => vm.settingsViewModel.darkMode, flips: true },
                { tag: "Auto Update", name: "autoUpdateSwitch", value: () => vm.settingsViewModel.autoUpdate, flips: true },
                { tag: "Is Default Browser", name: "defaultBrowserSwitch", value: () => vm.settingsViewModel.isDefaultBrowser, flips: false },
            ]
        }

        function test_switches(data) {
            mouseClick(child("settingsTab"))
            const item = child(data.name)
            const off = findChild(item, "offButton")
            const on = findChild(item, "onButton")
            const before = data.value()
            compare(on.visible, before)
            compare(off.visible, !before)
            mouseClick(before ? on : off)
            if (data.flips)
                tryVerify(() => data.value() !== before, tc.patience)
            // Exactly one of the two icons, the one of the value.
            tryVerify(() => on.visible === data.value(), tc.patience)
            compare(off.visible, !data.value())
        }

        function test_dark_mode_switch_changes_the_theme() {
            mouseClick(child("settingsTab"))
            const dark = Theme.dark
            mouseClick(findChild(child("darkModeSwitch"), dark ? "onButton" : "offButton"))
            tryVerify(() => Theme.dark !== dark, tc.patience)
            compare(vm.settingsViewModel.darkMode, Theme.dark)
            verify(Qt.colorEqual(window.palette.window, Theme.dark ? "#ff262626" : "#ffeeeeee"))
        }

        function test_update_shows_dot_and_notice() {
            const header = child("settingsHeader")
            const dot = findChild(header, "alertDot")
            verify(!dot.visible)
            mouseClick(child("settingsTab"))
            const panel = child("updatePanel")
            verify(!panel.visible)
            fixture.announceUpdate("9.9.9")
            tryVerify(() => vm.isUpdateAvailable, tc.patience)
            tryVerify(() => dot.visible, tc.patience)
            tryVerify(() => panel.visible, tc.patience)
            tryCompare(child("nextVersion"), "text", "9.9.9", tc.patience)
            mouseClick(child("downloadLink"))
            compare(OpenedUrls.urls, ["https://quenmarta.invalid/download"])
        }

        function test_refresh_button() {
            const refresh = child("refreshButton")
            compare(refresh.ToolTip.text, "Scan for browsers and profiles")
            compare(refresh.height, 50)
            // The scan of the design-time composition does nothing; the
            // command must run without an error (failOnWarning).
            mouseClick(refresh)
        }
    }
}
