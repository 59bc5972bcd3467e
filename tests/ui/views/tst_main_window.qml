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
            // The theme is shared by the whole run: the next test starts in
            // the default dark theme, as its new settings do.
            if (vm && !Theme.dark) {
                vm.settingsViewModel.handleToggleDarkModeClicked()
                tryVerify(() => Theme.dark, tc.patience)
            }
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

        // The switch snaps back when the toggle fails; the reason is shown
        // under it until the next toggle.
        function test_a_failed_default_browser_toggle_says_why() {
            mouseClick(child("settingsTab"))
            const failure = child("defaultBrowserFailure")
            verify(!failure.visible)
            mouseClick(findChild(child("defaultBrowserSwitch"), "offButton"))
            tryVerify(() => failure.visible, tc.patience)
            compare(failure.text, "The default browser could not be changed: No other browser takes the links")
            compare(vm.settingsViewModel.isDefaultBrowser, false)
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
            compare(OpenedUrls.urls, ["https://quenmarta.example/download"])
        }

        // --- Looking at the rendered window ---

        // Relative luminance and contrast ratio as WCAG 2 defines them.
        function luminance(c) {
            const f = (v) => v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
            return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b)
        }
        function contrast(a, b) {
            const la = luminance(a), lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }

        // Lets bindings and layouts catch up; grabImage renders what is
        // current (waitForRendering would wait out its time when nothing
        // changed).
        function settle() {
            wait(30)
        }

        // The theme is shared by every window of the run and follows this
        // window's setting once the setting is loaded; a flip sets the
        // setting to the opposite of the theme.
        function setDark(dark) {
            const settings = vm.settingsViewModel
            tryVerify(() => Theme.dark === settings.darkMode, tc.patience)
            if (Theme.dark !== dark) {
                settings.handleToggleDarkModeClicked()
                tryVerify(() => Theme.dark === dark && settings.darkMode === dark, tc.patience)
            }
            settle()
        }

        function showTab(name) {
            mouseClick(child(name))
            // Away from every control, so that no tool tip covers the view.
            mouseMove(window.contentItem, window.width - 2, window.height - 2)
            settle()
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

        // The part of the window's image where `item` is drawn: its rectangle
        // inside its paddings, cut by the window and by clipping ancestors.
        function visibleRect(item, inset) {
            const pad = (name) => inset && item[name] !== undefined ? item[name] : 0
            let r = item.mapToItem(window.contentItem, pad("leftPadding"), pad("topPadding"),
                                   item.width - pad("leftPadding") - pad("rightPadding"),
                                   item.height - pad("topPadding") - pad("bottomPadding"))
            let left = Math.max(0, r.x), top = Math.max(0, r.y)
            let right = Math.min(window.contentItem.width, r.x + r.width)
            let bottom = Math.min(window.contentItem.height, r.y + r.height)
            for (let p = item.parent; p; p = p.parent) {
                if (!p.clip)
                    continue
                const c = p.mapToItem(window.contentItem, 0, 0, p.width, p.height)
                left = Math.max(left, c.x); top = Math.max(top, c.y)
                right = Math.min(right, c.x + c.width); bottom = Math.min(bottom, c.y + c.height)
            }
            return { x: Math.ceil(left), y: Math.ceil(top),
                     width: Math.floor(right) - Math.ceil(left), height: Math.floor(bottom) - Math.ceil(top) }
        }

        // The commonest colour of the image inside `r`: what a text is
        // drawn on, since its glyphs cover less than half its box.
        function backgroundOf(image, r) {
            const counts = {}
            let best = null, bestCount = 0
            for (let y = r.y; y < r.y + r.height; ++y) {
                for (let x = r.x; x < r.x + r.width; ++x) {
                    const c = image.pixel(x, y)
                    const key = c.toString()
                    counts[key] = (counts[key] || 0) + 1
                    if (counts[key] > bestCount) {
                        bestCount = counts[key]
                        best = c
                    }
                }
            }
            return best
        }

        function effectiveOpacity(item) {
            let o = 1
            for (let p = item; p; p = p.parent)
                o *= p.opacity
            return o
        }

        // A control that is disabled needs no contrast (WCAG exempts
        // inactive components). The nearest control decides: a combo box
        // shows its text in a text field that is never enabled.
        function isDisabled(item) {
            let c = item
            while (c && c.focusPolicy === undefined)
                c = c.parent
            return !(c ? c.enabled : item.enabled)
        }

        // Each text shown under `root` whose colour, as drawn over the
        // colour really behind it, reaches less than 4.5:1.
        function lowContrastTexts(root) {
            const image = grabImage(window.contentItem)
            // A lone dot beside a text that says the same ("Update
            // available") is a decoration, not text.
            const texts = collect(root, (i) => typeof i.text === "string" && i.text !== "" && i.text !== "\u25CF"
                                   && i.color !== undefined && i.contentWidth !== undefined
                                   && i.font !== undefined && i.visible
                                   && effectiveOpacity(i) > 0 && !isDisabled(i))
            verify(texts.length > 0, "no text found")
            const faults = []
            for (const text of texts) {
                const r = visibleRect(text, true)
                if (r.width < 2 || r.height < 2)
                    continue
                const back = backgroundOf(image, r)
                const a = text.color.a * effectiveOpacity(text)
                const drawn = Qt.rgba(a * text.color.r + (1 - a) * back.r, a * text.color.g + (1 - a) * back.g,
                                      a * text.color.b + (1 - a) * back.b, 1)
                const ratio = contrast(drawn, back)
                if (ratio < 4.5)
                    faults.push(`"${text.text}" ${drawn} on ${back}: ${ratio.toFixed(2)}:1`)
            }
            return faults
        }

        // The app box of the topmost rule card. A card makes its controls
        // once it is used: its app face takes the focus, as Tab gives it,
        // and hands it to the box.
        function topAppBox() {
            let boxes = []
            const named = (i) => (i.objectName === "appBox" || i.objectName === "appFace") && i.visible
            tryVerify(() => {
                boxes = collect(child("ruleView"), named)
                return boxes.length > 0
            }, tc.patience)
            boxes.sort((a, b) => a.mapToItem(null, 0, 0).y - b.mapToItem(null, 0, 0).y)
            if (boxes[0].objectName === "appBox")
                return boxes[0]
            const card = boxes[0].parent.parent
            boxes[0].forceActiveFocus(Qt.TabFocusReason)
            const box = findChild(card, "appBox")
            verify(box)
            tryVerify(() => box.visible && box.activeFocus, tc.patience)
            return box
        }

        function openTopAppList() {
            const box = topAppBox()
            box.popup.open()
            tryVerify(() => box.popup.opened, tc.patience)
            tryVerify(() => box.popup.contentItem.count === box.count, tc.patience)
            settle()
            return box
        }

        function test_texts_reach_4_5_to_1_data() {
            const rows = []
            for (const dark of [true, false]) {
                const theme = dark ? "dark" : "light"
                for (const tab of ["rulesTab", "appsTab", "filtersTab", "settingsTab"])
                    rows.push({ tag: `${tab} ${theme}`, dark: dark, tab: tab })
                rows.push({ tag: `app list, current entry, ${theme}`, dark: dark, list: "current" })
                rows.push({ tag: `app list, hovered entry, ${theme}`, dark: dark, list: "hovered" })
            }
            return rows
        }

        function test_texts_reach_4_5_to_1(data) {
            setDark(data.dark)
            if (data.list) {
                showTab("rulesTab")
                const box = openTopAppList()
                const list = box.popup.contentItem
                if (data.list === "hovered") {
                    const other = box.currentIndex === 0 ? 1 : 0
                    const entry = list.itemAtIndex(other)
                    mouseMove(entry, entry.width / 2, entry.height / 2)
                    tryCompare(box, "highlightedIndex", other, tc.patience)
                } else {
                    compare(box.highlightedIndex, box.currentIndex)
                }
                settle()
                compare(lowContrastTexts(list), [])
                box.popup.close()
                return
            }
            if (data.tab === "settingsTab") {
                fixture.announceUpdate("9.9.9")
                tryVerify(() => vm.isUpdateAvailable, tc.patience)
            }
            showTab(data.tab)
            compare(lowContrastTexts(window.contentItem), [])
        }

        // The open list hides what lies under it: it looks the same over
        // the cards and over the bare window.
        function test_open_list_is_opaque_data() {
            return [{ tag: "dark", dark: true }, { tag: "light", dark: false }]
        }

        function test_open_list_is_opaque(data) {
            setDark(data.dark)
            showTab("rulesTab")
            const box = openTopAppList()
            const r = visibleRect(box.popup.background, false)
            verify(r.width > 20 && r.height > 20)
            const grabs = []
            for (const shown of [1, 0]) {
                child("ruleView").opacity = shown
                settle()
                grabs.push(grabImage(window.contentItem))
            }
            child("ruleView").opacity = 1
            let differ = 0
            for (let y = r.y; y < r.y + r.height; ++y)
                for (let x = r.x; x < r.x + r.width; ++x)
                    if (!Qt.colorEqual(grabs[0].pixel(x, y), grabs[1].pixel(x, y)))
                        ++differ
            compare(differ, 0)
        }

        // The checked tab's icon stands out from the tab's background by
        // 3:1 or more (non-text contrast).
        function test_tab_icons_are_visible_data() {
            const rows = []
            for (const dark of [true, false])
                for (const tab of ["rulesTab", "appsTab", "filtersTab", "settingsTab"])
                    rows.push({ tag: `${tab} ${dark ? "dark" : "light"}`, dark: dark, tab: tab })
            return rows
        }

        function test_tab_icons_are_visible(data) {
            setDark(data.dark)
            showTab(data.tab)
            const tab = child(data.tab)
            verify(tab.checked)
            const icon = iconContrast(tab)
            verify(icon.ratio >= 3, `icon at ${icon.ratio.toFixed(2)}:1 on ${icon.back}`)
        }

        // The strongest contrast between a pixel of the button and the
        // button's background (its commonest colour), or `against` when
        // given: the icon's; in `grabbed` when given, else in a new grab.
        function iconContrast(button, against, grabbed) {
            const image = grabbed || grabImage(window.contentItem)
            const r = visibleRect(button, true)
            const back = against !== undefined ? against : backgroundOf(image, r)
            let best = 1
            for (let y = r.y; y < r.y + r.height; ++y)
                for (let x = r.x; x < r.x + r.width; ++x)
                    best = Math.max(best, contrast(image.pixel(x, y), back))
            return { ratio: best, back: back }
        }

        // The green and red icons of the add, confirm, cancel, delete,
        // apply and cancel-edit buttons stand out from their buttons and
        // from the window by 3:1 or more in both themes, while the buttons
        // can be used.
        function test_coloured_icons_are_visible_data() {
            const rows = []
            for (const dark of [true, false]) {
                const theme = dark ? "dark" : "light"
                rows.push({ tag: `listing ${theme}`, dark: dark, adding: false,
                            buttons: ["addButton", "deleteButton"] })
                rows.push({ tag: `adding ${theme}`, dark: dark, adding: true,
                            buttons: ["cancelButton", "confirmButton", "editorApplyButton", "editorCancelButton"] })
            }
            return rows
        }

        function test_coloured_icons_are_visible(data) {
            setDark(data.dark)
            showTab("rulesTab")
            const rules = vm.ruleViewModel
            const view = child("ruleView")
            if (!data.adding) {
                // A rule that can be deleted is selected.
                const list = findChild(view, "list")
                tryVerify(() => list.itemAtIndex(0) !== null, tc.patience)
                rules.select(list.itemAtIndex(0).item)
                tryVerify(() => rules.haveSelection && !rules.isSelectionFixed, tc.patience)
            } else {
                rules.handleBeginAddClicked()
                tryVerify(() => rules.isAdding, tc.patience)
                // A pattern and an app make the new rule valid; its pattern
                // editor is open.
                rules.toAdd.pattern = "example.org"
                rules.toAdd.selectBrowserAt(0)
                tryVerify(() => rules.canConfirmAdd, tc.patience)
                rules.toAdd.editor.show()
            }
            const buttons = data.buttons.map((name) => {
                let button = null
                tryVerify(() => (button = findChild(view, name)) !== null && button.visible
                                && button.enabled && effectiveOpacity(button) === 1, tc.patience, name)
                return button
            })
            const image = grabImage(window.contentItem)
            for (let i = 0; i < buttons.length; ++i) {
                // Against the button and against the window around it.
                for (const icon of [iconContrast(buttons[i], undefined, image),
                                    iconContrast(buttons[i], window.palette.window, image)])
                    verify(icon.ratio >= 3, `${data.buttons[i]}: icon at ${icon.ratio.toFixed(2)}:1 on ${icon.back}`)
            }
        }

        // While a rule is being added the list is blurred, in a smooth
        // picture (no step between neighbouring pixels is sharp) that is
        // not blank and holds no colour stronger than the list's own.
        function test_list_blurs_while_adding_data() {
            return [{ tag: "dark", dark: true }, { tag: "light", dark: false }]
        }

        function test_list_blurs_while_adding(data) {
            setDark(data.dark)
            showTab("rulesTab")
            const chroma = (c) => Math.max(c.r, c.g, c.b) - Math.min(c.r, c.g, c.b)
            const listArea = findChild(child("ruleView"), "listArea")
            const sharpRect = visibleRect(listArea, false)
            const sharp = grabImage(window.contentItem)
            let sharpChroma = 0
            for (let y = sharpRect.y; y < sharpRect.y + sharpRect.height; ++y)
                for (let x = sharpRect.x; x < sharpRect.x + sharpRect.width; ++x)
                    sharpChroma = Math.max(sharpChroma, chroma(sharp.pixel(x, y)))
            vm.ruleViewModel.handleBeginAddClicked()
            const blur = findChild(child("ruleView"), "listBlur")
            tryVerify(() => blur.ready && blur.visible, tc.patience)
            settle()
            const image = grabImage(window.contentItem)
            const r = visibleRect(blur, false)
            verify(r.width > 100 && r.height > 100)
            let step = 0, strongest = 0, deviation = 0
            for (let y = r.y; y < r.y + r.height - 1; ++y) {
                for (let x = r.x; x < r.x + r.width - 1; ++x) {
                    const c = image.pixel(x, y), right = image.pixel(x + 1, y), below = image.pixel(x, y + 1)
                    for (const n of [right, below])
                        step = Math.max(step, Math.abs(c.r - n.r), Math.abs(c.g - n.g), Math.abs(c.b - n.b))
                    strongest = Math.max(strongest, chroma(c))
                    deviation = Math.max(deviation, Math.abs(c.r - blur.fill.r) + Math.abs(c.g - blur.fill.g)
                                         + Math.abs(c.b - blur.fill.b))
                }
            }
            verify(step < 0.12, `a step of ${step.toFixed(3)} between neighbours`)
            verify(strongest <= sharpChroma + 0.02, `colour ${strongest.toFixed(3)} in a list of ${sharpChroma.toFixed(3)}`)
            verify(deviation > 0.1, "the blurred list is blank")
            vm.ruleViewModel.handleCancelAddClicked()
            tryVerify(() => !blur.visible, tc.patience)
        }

        // --- Keyboard and screen readers ---

        // Every control that Tab reaches looks different while it has the
        // focus: 3:1 or more between the two looks, over a frame's worth
        // of pixels around and in it.
        function test_focus_is_visible_data() {
            const rows = []
            for (const dark of [true, false])
                for (const tab of ["rulesTab", "appsTab", "filtersTab", "settingsTab"])
                    rows.push({ tag: `${tab} ${dark ? "dark" : "light"}`, dark: dark, tab: tab })
            return rows
        }

        function test_focus_is_visible(data) {
            setDark(data.dark)
            if (data.tab === "settingsTab") {
                fixture.announceUpdate("9.9.9")
                tryVerify(() => vm.isUpdateAvailable, tc.patience)
            }
            showTab(data.tab)
            const start = child("urlBox")
            start.forceActiveFocus()
            const reached = []
            for (let i = 0; i < 60; ++i) {
                keyClick(Qt.Key_Tab)
                const item = window.activeFocusItem
                if (item === start || reached.indexOf(item) >= 0)
                    break
                reached.push(item)
            }
            // The tab strip, the scan button and the page's own controls.
            verify(reached.length >= 6, `Tab reached ${reached.length} controls`)
            const faults = []
            for (const item of reached) {
                item.forceActiveFocus(Qt.TabFocusReason)
                settle()
                const focused = grabImage(window.contentItem)
                item.focus = false
                verify(!item.activeFocus)
                settle()
                const unfocused = grabImage(window.contentItem)
                const r = visibleRect(item, false)
                let changed = 0
                for (let y = Math.max(0, r.y - 4); y < Math.min(window.height, r.y + r.height + 4); ++y)
                    for (let x = Math.max(0, r.x - 4); x < Math.min(window.width, r.x + r.width + 4); ++x)
                        if (contrast(focused.pixel(x, y), unfocused.pixel(x, y)) >= 3)
                            ++changed
                if (changed < r.width + r.height)
                    faults.push(`${item} "${item.objectName}" at ${r.x},${r.y}: ${changed} pixels change`)
            }
            compare(faults, [])
        }

        // Enter presses the launch button wherever the focus is, once;
        // a control that takes Enter itself keeps it.
        function test_enter_presses_the_launch_button_data() {
            return [
                { tag: "URL box, Return", focus: () => child("urlBox"), key: Qt.Key_Return, launches: true },
                { tag: "URL box, Enter", focus: () => child("urlBox"), key: Qt.Key_Enter, launches: true },
                { tag: "tab", focus: () => child("appsTab"), key: Qt.Key_Return, launches: true },
                { tag: "scan button", focus: () => child("refreshButton"), key: Qt.Key_Return, launches: true },
                { tag: "a rule's pattern", focus: () => findChild(topAppBox().parent.parent, "patternBox"),
                  key: Qt.Key_Return, launches: true },
                { tag: "open app list", focus: () => topAppBox(), key: Qt.Key_Return, launches: false,
                  open: true },
            ]
        }

        function test_enter_presses_the_launch_button(data) {
            typeInto(child("urlBox"), "https://a.example/x")
            tryVerify(() => child("launchButton").enabled, tc.patience)
            compare(vm.browserToLaunchName, "Firefox")
            const target = data.focus()
            target.forceActiveFocus(Qt.TabFocusReason)
            if (data.open) {
                keyClick(Qt.Key_Space)
                tryVerify(() => target.popup.opened, tc.patience)
            }
            keyClick(data.key)
            if (data.launches)
                tryVerify(() => fixture.launchedUrls().length > 0, tc.patience)
            else
                tryVerify(() => !target.popup.visible, tc.patience)
            wait(50)
            compare(fixture.launchedUrls(), data.launches ? ["https://a.example/x"] : [])
        }

        // Each button that shows only an icon is named for screen readers:
        // by its tool tip, or a switch by its label and state.
        function test_icon_buttons_have_accessible_names() {
            // Show the pattern editor and the add panel's buttons too.
            findChild(topAppBox().parent.parent, "editButton").clicked()
            vm.ruleViewModel.handleBeginAddClicked()
            tryVerify(() => vm.ruleViewModel.isAdding, tc.patience)
            showTab("settingsTab")
            showTab("rulesTab")
            const buttons = collect(window.contentItem, (i) => i.checkable !== undefined && i.icon !== undefined
                                     && i.display === AbstractButton.IconOnly)
            const named = []
            for (const button of buttons) {
                const tip = button.ToolTip.text
                if (tip !== "")
                    compare(button.Accessible.name, tip, button.objectName)
                verify(button.Accessible.name !== "", `${button} "${button.objectName}" has no name`)
                if (named.indexOf(button.Accessible.name) < 0)
                    named.push(button.Accessible.name)
            }
            for (const name of ["Rules", "Apps", "Filters", "Settings", "Scan for browsers and profiles",
                                "Edit this pattern", "Apply", "Cancel", "Add a rule",
                                "Add the rule to the top of the list", "Promote the pattern up the list",
                                "Demote the pattern down the list", "Delete the pattern from the list",
                                "Dark Mode: on", "Dark Mode: off", "Auto Update: on", "Auto Update: off"])
                verify(named.indexOf(name) >= 0, `no button named "${name}"`)
        }

        // The switches sit in a column right beside their labels, at any
        // window width.
        function test_switches_sit_beside_their_labels_data() {
            return [{ tag: "800", width: 800 }, { tag: "1280", width: 1280 }]
        }

        function test_switches_sit_beside_their_labels(data) {
            window.width = data.width
            showTab("settingsTab")
            const labels = collect(child("settingsView"), (i) => i.text === "Is Default Browser"
                                    || i.text === "Dark Mode" || i.text === "Auto Update")
            compare(labels.length, 3)
            const labelsEnd = Math.max(...labels.map((l) => l.mapToItem(null, l.width, 0).x))
            for (const name of ["defaultBrowserSwitch", "darkModeSwitch", "autoUpdateSwitch"]) {
                const item = child(name)
                const gap = item.mapToItem(null, 0, 0).x - labelsEnd
                verify(gap >= 0 && gap <= 15, `${name} is ${gap} px from the labels`)
            }
        }

        // A long pattern shows its start unless its field is being edited;
        // the pattern editor's kind box shows each kind in full.
        function test_long_patterns_show_their_start() {
            const card = topAppBox().parent.parent
            const box = findChild(card, "patternBox")
            const longText = "https://very-long-host-name.example.org/and/a/long/path/" + "x".repeat(40)
            box.forceActiveFocus()
            box.selectAll()
            for (const c of longText)
                keyClick(c)
            // While typing, the end is in view and the start scrolled out
            // (positions are measured from the field's text area).
            verify(box.positionToRectangle(longText.length).x < box.width)
            verify(box.positionToRectangle(0).x < 0)
            child("urlBox").forceActiveFocus()
            tryVerify(() => !box.activeFocus && box.cursorPosition === 0, tc.patience)
            verify(box.positionToRectangle(0).x >= 0, `start at ${box.positionToRectangle(0).x}`)
            // Opened in the editor, the pattern shows its start as well.
            findChild(card, "editButton").clicked()
            const editor = findChild(card, "editorText")
            verify(editor)
            compare(editor.text, longText)
            settle()
            verify(editor.positionToRectangle(0).x >= 0)
        }

        function test_kind_box_shows_each_kind_whole() {
            const card = topAppBox().parent.parent
            findChild(card, "editButton").clicked()
            const kindBox = findChild(card, "kindBox")
            verify(kindBox)
            const shown = kindBox.contentItem
            for (let i = 0; i < kindBox.count; ++i) {
                kindBox.currentIndex = i
                settle()
                verify(shown.contentWidth <= shown.width - shown.leftPadding - shown.rightPadding,
                       `"${kindBox.displayText}" needs ${shown.contentWidth} px, has ${shown.width - shown.leftPadding - shown.rightPadding}`)
            }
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
