pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quenmarta.ViewModels
import Quenmarta.Views
import Quenmarta.ViewsTest

// The main window as keys and screen readers meet it, and how it fits what
// the build and the user give it: the names of its controls, the focus on
// its switches, its smallest size, the message that a change could not be
// saved, and the links to the web site and the update switch of the build.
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
        name: "WindowAccess"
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
            // Keys go to the active window.
            window.requestActivate()
            tryVerify(() => window.visible && window.active, tc.patience)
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

        function showTab(name) {
            mouseClick(child(name))
            compare(child(name).checked, true)
        }

        function typeInto(field, text) {
            field.forceActiveFocus()
            for (const c of text)
                keyClick(c)
        }

        // Each field, drop-down and check box is named for screen readers
        // by the title of its column (the URL box, which has none, as
        // "URL"); the card of the item being added has them all.
        function test_fields_are_named_by_their_labels_data() {
            return [
                { tag: "URL bar", tab: "rulesTab", names: { urlBox: "URL" } },
                { tag: "rule", tab: "rulesTab", view: "ruleView", add: () => vm.ruleViewModel,
                  names: { patternBox: "Pattern", typeBox: "Type", appBox: "App", profileBox: "Profile" } },
                { tag: "rule pattern editor", tab: "rulesTab", view: "ruleView", add: () => vm.ruleViewModel,
                  edit: true, names: { kindBox: "Pattern kind", editorText: "Pattern" } },
                { tag: "filter", tab: "filtersTab", view: "filterView", add: () => vm.filterViewModel,
                  names: { nameBox: "Name", findBox: "Find", replaceBox: "Replace" } },
                { tag: "filter pattern editor", tab: "filtersTab", view: "filterView",
                  add: () => vm.filterViewModel, edit: true,
                  names: { kindBox: "Pattern kind", editorText: "Pattern" } },
                { tag: "filter on box", tab: "filtersTab", view: "filterView", names: { enabledBox: "On" } },
                { tag: "app", tab: "appsTab", view: "browserPrefView", add: () => vm.browserPrefViewModel,
                  names: { commandBox: "Command", nameBox: "App Name" } },
            ]
        }

        function test_fields_are_named_by_their_labels(data) {
            showTab(data.tab)
            let scope = window.contentItem
            if (data.add) {
                const lists = data.add()
                lists.handleBeginAddClicked()
                tryVerify(() => lists.isAdding, tc.patience)
                if (data.edit)
                    lists.toAdd.editor.show()
                let card = null
                tryVerify(() => (card = findChild(child(data.view), "addCard")) !== null, tc.patience)
                scope = card
            } else if (data.view) {
                scope = child(data.view)
            }
            for (const name in data.names) {
                let field = null
                tryVerify(() => (field = findChild(scope, name)) !== null, tc.patience, name)
                compare(fixture.accessibleName(field), data.names[name], name)
            }
        }

        // The launch button tells a screen reader what it does, also
        // before a link has an app (when its tool tip is only "Open in ").
        function test_launch_button_is_named() {
            const button = child("launchButton")
            compare(fixture.accessibleName(button), "Open the URL in the app the rules choose")
            typeInto(child("urlBox"), "https://a.example/x")
            tryVerify(() => button.enabled, tc.patience)
            compare(fixture.accessibleName(button), "Open in Firefox")
        }

        // A switch toggled by Space keeps the focus and its frame, on the
        // button that now shows the value, and Space toggles it back.
        function test_switch_keeps_the_focus_when_toggled_by_keys_data() {
            return [
                { tag: "Dark Mode", name: "darkModeSwitch", value: () => vm.settingsViewModel.darkMode },
                { tag: "Auto Update", name: "autoUpdateSwitch", value: () => vm.settingsViewModel.autoUpdate },
            ]
        }

        function test_switch_keeps_the_focus_when_toggled_by_keys(data) {
            showTab("settingsTab")
            const item = child(data.name)
            const before = data.value()
            const first = findChild(item, before ? "onButton" : "offButton")
            const second = findChild(item, before ? "offButton" : "onButton")
            first.forceActiveFocus(Qt.TabFocusReason)
            verify(first.visualFocus)
            keyClick(Qt.Key_Space)
            tryVerify(() => data.value() !== before, tc.patience)
            tryVerify(() => second.visible && second.activeFocus, tc.patience)
            verify(second.visualFocus, "the switch shows its focus frame")
            keyClick(Qt.Key_Space)
            tryVerify(() => data.value() === before, tc.patience)
            tryVerify(() => first.visible && first.activeFocus, tc.patience)
            verify(first.visualFocus, "the switch shows its focus frame")
        }

        // A switch whose tab is hidden while it has the focus does not
        // take the focus back when the tab is shown again.
        function test_switch_does_not_take_back_the_focus() {
            showTab("settingsTab")
            const item = child("darkModeSwitch")
            const shown = findChild(item, vm.settingsViewModel.darkMode ? "onButton" : "offButton")
            shown.forceActiveFocus(Qt.TabFocusReason)
            child("rulesTab").checked = true
            tryVerify(() => !shown.visible, tc.patience)
            child("urlBox").forceActiveFocus()
            verify(!shown.activeFocus)
            child("settingsTab").checked = true
            tryVerify(() => shown.visible, tc.patience)
            verify(child("urlBox").activeFocus, `the focus is on ${window.activeFocusItem}`)
        }

        // Every item under `item` (itself included) for which `pick` holds.
        function collect(item, pick, into) {
            const found = into || []
            if (pick(item))
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                collect(item.children[i], pick, found)
            return found
        }

        function effectiveOpacity(item) {
            let o = 1
            for (let p = item; p; p = p.parent)
                o *= p.opacity
            return o
        }

        // The Guide and download links lead to the build's web site and are
        // left out when it names none; a build without an update feed says
        // so in place of the auto-update switch.
        function test_links_and_updates_follow_the_build_data() {
            return [
                { tag: "web and update sites", site: "https://www.quenmarta.example", updates: true },
                { tag: "neither", site: "", updates: false },
            ]
        }

        function test_links_and_updates_follow_the_build(data) {
            const built = createTemporaryObject(fixtureComponent, host,
                                                { webSite: data.site, updatesBuiltIn: data.updates })
            const other = createTemporaryObject(windowComponent, null,
                                                { viewModel: built.mainViewModel, version: "1.2.3" })
            tryVerify(() => other.visible, tc.patience)
            const find = (name) => {
                let found = null
                tryVerify(() => (found = findChild(other.contentItem, name)) !== null, tc.patience, name)
                return found
            }
            const pages = [
                { tab: "rulesTab", view: "ruleView", path: "/guide/overview/rules/rules.html" },
                { tab: "appsTab", view: "browserPrefView", path: "/guide/overview/browsers/browsers.html" },
                { tab: "filtersTab", view: "filterView", path: "/guide/overview/filters/filters.html" },
            ]
            for (const page of pages) {
                mouseClick(find(page.tab))
                const link = findChild(find(page.view), "helpLink")
                compare(link.visible, data.site !== "", page.view)
                if (link.visible) {
                    OpenedUrls.clear()
                    mouseClick(link)
                    compare(OpenedUrls.urls, [data.site + page.path])
                }
            }
            mouseClick(find("settingsTab"))
            built.announceUpdate("9.9.9")
            tryVerify(() => find("updatePanel").visible, tc.patience)
            compare(find("downloadLink").visible, data.site !== "")
            compare(find("autoUpdateSwitch").visible, data.updates)
            compare(find("updatesOffNote").visible, !data.updates)
            compare(find("updatesOffNote").text, "Off in this build: it does not update itself")
            other.destroy()
            wait(0)
        }

        // What is cut under `scope`: a text wider than its box, a combo
        // box's current text wider than its field, a control that reaches
        // past the window's edges (in a list, past its sides: rows scroll).
        function cutItems(scope) {
            const content = window.contentItem
            // A frame is rendered: every layout has been polished for it.
            grabImage(content)
            const faults = []
            const inList = (item) => {
                for (let p = item.parent; p; p = p.parent)
                    if (p instanceof ListView)
                        return true
                return false
            }
            const shown = collect(scope, (i) => i.visible && effectiveOpacity(i) > 0 && i.width !== undefined)
            for (const item of shown) {
                // A text field (or the face that stands for one until its
                // card is used) shows the start of a long text, as it should.
                const inField = item.parent && item.parent.placeholderText !== undefined
                const isText = typeof item.text === "string" && item.text !== "" && item.contentWidth !== undefined
                               && item.cursorPosition === undefined && !inField
                const isControl = item.focusPolicy !== undefined && item.focusPolicy !== Qt.NoFocus
                if (!isText && !isControl)
                    continue
                const name = `${item} "${item.objectName || item.text || ""}"`
                const r = item.mapToItem(content, 0, 0, item.width, item.height)
                if (r.x < -0.5 || r.x + r.width > content.width + 0.5)
                    faults.push(`${name} spans x ${r.x.toFixed(1)}..${(r.x + r.width).toFixed(1)}`)
                if (!inList(item) && (r.y < -0.5 || r.y + r.height > content.height + 0.5))
                    faults.push(`${name} spans y ${r.y.toFixed(1)}..${(r.y + r.height).toFixed(1)}`)
                if (isText && item.contentWidth > item.width - (item.leftPadding || 0) - (item.rightPadding || 0) + 0.5)
                    faults.push(`${name} needs ${item.contentWidth.toFixed(1)} px, has ${item.width.toFixed(1)}`)
                if (item.displayText !== undefined && item.contentItem && item.contentItem.contentWidth !== undefined) {
                    const field = item.contentItem
                    if (field.contentWidth > field.width - field.leftPadding - field.rightPadding + 0.5)
                        faults.push(`${name} shows "${item.displayText}" in ${field.width.toFixed(1)} px`)
                }
            }
            return faults
        }

        // The window cannot be made smaller than the size at which every
        // tab shows its texts whole and all its buttons, with and without
        // the message that a change could not be saved.
        function test_smallest_window_cuts_nothing_data() {
            const rows = []
            for (const tab of ["rulesTab", "appsTab", "filtersTab", "settingsTab"])
                rows.push({ tag: tab, tab: tab })
            rows.push({ tag: "rulesTab, not saved", tab: "rulesTab", notSaved: true })
            return rows
        }

        function test_smallest_window_cuts_nothing(data) {
            verify(window.minimumWidth > 0 && window.minimumHeight > 0, "no minimum size")
            window.width = window.minimumWidth
            window.height = window.minimumHeight
            if (data.tab === "settingsTab") {
                fixture.announceUpdate("9.9.9")
                tryVerify(() => vm.isUpdateAvailable, tc.patience)
            }
            showTab(data.tab)
            // The selection's buttons are shown with a selection.
            const view = child("tabPages").children[child("tabPages").currentIndex]
            const list = findChild(view, "list")
            if (list) {
                tryVerify(() => list.itemAtIndex(1) !== null, tc.patience)
                list.itemAtIndex(1).activated()
            }
            // Rules of both types: "App" is the wider text.
            if (data.tab === "rulesTab")
                list.itemAtIndex(0).item.type = "App"
            if (data.notSaved)
                failToSaveARule()
            compare(cutItems(window.contentItem), [])
        }

        // Edits the top rule on a database that refuses it.
        function failToSaveARule() {
            const rules = vm.ruleViewModel
            const list = findChild(child("ruleView"), "list")
            tryVerify(() => list.itemAtIndex(0) !== null, tc.patience)
            fixture.refuseRuleChanges()
            const rule = list.itemAtIndex(0).item
            rule.pattern = rule.pattern + "x"
            tryVerify(() => rules.notSaved, tc.patience)
            tryVerify(() => child("notSavedMessage").visible, tc.patience)
        }

        // The message that a change could not be saved shows above the
        // cards and the buttons beside them alike: the add button stays in
        // line with the first card, the selection's buttons as they were.
        function test_not_saved_message_keeps_the_cards_in_line_with_the_buttons() {
            showTab("rulesTab")
            const view = child("ruleView")
            const list = findChild(view, "list")
            tryVerify(() => list.itemAtIndex(0) !== null, tc.patience)
            const top = (name) => findChild(view, name).mapToItem(null, 0, 0).y
            const offsets = () => {
                const card = list.itemAtIndex(0).mapToItem(null, 0, 0).y
                return [top("addButton") - card, top("promoteButton") - card, top("deleteButton") - card]
            }
            const before = offsets()
            failToSaveARule()
            const message = child("notSavedMessage")
            verify(message.height > 0)
            // Once the layouts have followed the message.
            tryVerify(() => offsets().every((offset, i) => Math.abs(offset - before[i]) < 0.5), tc.patience,
                      `offsets ${offsets()}, before ${before}`)
            // The list starts below the message, and the message lies clear
            // of the buttons.
            verify(list.mapToItem(null, 0, 0).y >= message.mapToItem(null, 0, message.height).y)
            verify(top("addButton") >= message.mapToItem(null, 0, message.height).y)
        }
    }
}
