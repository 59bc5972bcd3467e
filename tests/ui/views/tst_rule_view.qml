pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quenmarta.Models
import Quenmarta.ViewModels
import Quenmarta.Views
import Quenmarta.ViewsTest

// The rules tab over the view models of a temporary sample database: every
// button and field reaches its view model, and the view follows its state.
Item {
    id: host
    width: 800
    height: 450

    Component {
        id: fixtureComponent
        ViewsFixture {}
    }

    Component {
        id: viewComponent
        RuleView { anchors.fill: parent }
    }

    TestCase {
        id: tc
        name: "RuleView"
        when: windowShown

        // How long to wait for the view models' asynchronous work: generous,
        // for the sanitizer builds.
        readonly property int patience: 30000

        property ViewsFixture fixture: null
        property RuleViewModel vm: null
        property RuleView view: null

        function init() {
            failOnWarning(/.?/)
            OpenedUrls.clear()
            fixture = createTemporaryObject(fixtureComponent, host)
            vm = fixture.mainViewModel.ruleViewModel
            view = createTemporaryObject(viewComponent, host,
                                        { viewModel: vm, site: fixture.mainViewModel.webSite })
            tryCompare(vm.items, "count", 3, tc.patience)
        }

        // The view goes before the view models it binds.
        function cleanup() {
            if (view) {
                view.destroy()
                view = null
                wait(0)
            }
        }

        function child(name) {
            const found = findChild(view, name)
            verify(found, name)
            return found
        }

        // The card of list row `row`, fetched again each time: rows are
        // new objects after a move.
        function rowAt(row) {
            const list = child("list") as ListView
            let item = null
            tryVerify(() => { item = list.itemAtIndex(row); return item !== null }, tc.patience)
            return item
        }

        function rowItem(row) {
            return rowAt(row).item
        }

        function select(row) {
            mouseClick(rowAt(row), 2, 2)
            tryVerify(() => vm.selection !== null && vm.items.indexOf(vm.selection) === row, tc.patience)
        }

        function typeInto(field, text) {
            field.forceActiveFocus()
            for (const c of text)
                keyClick(c)
        }

        function test_nothing_selected_disables_the_selection_panel() {
            compare(vm.haveSelection, false)
            compare(child("selectionPanel").enabled, false)
            compare(child("addButton").visible, true)
            compare(child("cancelButton").visible, false)
            compare(child("confirmButton").visible, false)
        }

        // The binding table: each row acts on the view and checks the view
        // model, or sets up the view model and checks the view.
        function test_bindings_data() {
            return [
                { tag: "click selects the row; first row cannot be promoted",
                  act: () => select(0),
                  check: () => {
                      compare(vm.selection, rowItem(0))
                      verify(child("selectionPanel").enabled)
                      verify(!child("promoteButton").enabled)
                      verify(child("demoteButton").enabled)
                      verify(child("deleteButton").enabled)
                  } },
                { tag: "catch-all selected disables promote, demote and delete",
                  act: () => select(2),
                  check: () => {
                      verify(vm.isSelectionCatchAll)
                      verify(!child("selectionPanel").enabled)
                  } },
                { tag: "demote runs handleDemoteClicked",
                  act: () => { select(0); mouseClick(child("demoteButton")) },
                  check: () => tryVerify(() => vm.items.indexOf(vm.selection) === 1, tc.patience) },
                { tag: "delete runs handleDeleteClicked",
                  act: () => { select(1); mouseClick(child("deleteButton")) },
                  check: () => tryCompare(vm.items, "count", 2, tc.patience) },
                { tag: "help link opens the rules guide",
                  act: () => mouseClick(child("helpLink")),
                  check: () => compare(OpenedUrls.urls,
                                       ["https://quenmarta.example/guide/overview/rules/rules.html"]) },
            ]
        }

        function test_bindings(data) {
            data.act()
            data.check()
        }

        function test_promote_moves_the_selection_up() {
            select(1)
            const moved = vm.selection
            mouseClick(child("promoteButton"))
            tryVerify(() => vm.items.indexOf(moved) === 0, tc.patience)
            verify(vm.selectionIsFirst)
            verify(!child("promoteButton").enabled)
        }

        function test_adding_blurs_the_list_and_swaps_the_buttons() {
            mouseClick(child("addButton"))
            tryVerify(() => vm.isAdding, tc.patience)
            const list = child("listArea")
            verify(!list.enabled)
            verify(child("listBlur").visible)
            compare(child("listBlur").radius, 10)
            compare(child("selectionPanel").opacity, 0)
            verify(!child("addButton").visible)
            verify(child("cancelButton").visible)
            verify(child("confirmButton").visible)
            verify(!child("confirmButton").enabled)

            const card = child("addCard")
            typeInto(findChild(card, "patternBox"), "*.example.org/*")
            compare(vm.toAdd.pattern, "*.example.org/*")

            mouseClick(child("cancelButton"))
            tryVerify(() => !vm.isAdding, tc.patience)
            verify(list.enabled)
            verify(!child("listBlur").visible)
            compare(child("selectionPanel").opacity, 1)
            verify(child("addButton").visible)
            compare(vm.items.count, 3)
        }

        // The keyboard alone: adding starts in the card's first field, and
        // Escape does what the visible Cancel does.
        function test_keyboard_adding_and_escape() {
            const add = child("addButton")
            add.forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryVerify(() => vm.isAdding, tc.patience)
            const box = findChild(child("addCard"), "patternBox")
            tryVerify(() => box.activeFocus, tc.patience)
            keyClick("x")
            compare(vm.toAdd.pattern, "x")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !vm.isAdding, tc.patience)
            verify(child("addButton").activeFocus)
            // The focus came back by a key: the add button shows its frame.
            verify(child("addButton").visualFocus)
            compare(vm.items.count, 3)
            // Escape outside adding changes nothing.
            keyClick(Qt.Key_Escape)
            verify(!vm.isAdding)
        }

        // Tab walks the cards past the ones in view: the list follows the
        // focus, so the focused field and the selected row (which promote,
        // demote and delete act on) are always shown.
        function test_tab_keeps_the_focused_row_in_view() {
            fixture.addRules(12)
            tryCompare(vm.items, "count", 15, tc.patience)
            const list = child("list") as ListView
            tryVerify(() => list.contentHeight > 2 * list.height, tc.patience)
            const inView = list.indexAt(10, list.contentY + list.height - 1)
            verify(inView > 0 && inView < 10, `${inView} rows in view`)
            const window = view.Window.window
            // The first card's pattern (its face, until the card is used).
            findChild(rowAt(0), "patternFace").forceActiveFocus(Qt.TabFocusReason)
            const isInList = (item) => {
                for (let p = item; p; p = p.parent)
                    if (p === list)
                        return true
                return false
            }
            let reached = 0
            for (let i = 0; i < 200 && reached < vm.items.count - 1; ++i) {
                keyClick(Qt.Key_Tab)
                const focused = window.activeFocusItem
                if (!isInList(focused))
                    break
                const r = focused.mapToItem(list, 0, 0, focused.width, focused.height)
                verify(r.y >= 0 && r.y + r.height <= list.height + 0.5,
                       `${focused} "${focused.objectName}" at ${r.y}..${r.y + r.height} of ${list.height}`)
                const row = vm.items.indexOf(vm.selection)
                verify(row >= reached, `selection at ${row} after ${reached}`)
                reached = row
                const selected = list.itemAtIndex(row)
                verify(selected !== null)
                const s = selected.mapToItem(list, 0, 0, selected.width, selected.height)
                verify(s.y >= 0 && s.y + s.height <= list.height + 0.5, `row ${row} at ${s.y}`)
            }
            // Tab went all the way to the catch-all rule at the end.
            compare(reached, vm.items.count - 1)
        }

        function test_escape_closes_the_pattern_editor_as_cancel_does() {
            select(0)
            const row = rowAt(0)
            const rule = rowItem(0) as ObservableRule
            const pattern = rule.pattern
            mouseClick(findChild(row, "editButton"))
            tryVerify(() => rule.editor.isEditing, tc.patience)
            const text = findChild(row, "editorText")
            text.selectAll()
            typeInto(text, "other")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !rule.editor.isEditing, tc.patience)
            compare(rule.pattern, pattern)
        }

        function test_confirm_adds_a_valid_rule() {
            mouseClick(child("addButton"))
            tryVerify(() => vm.isAdding, tc.patience)
            const card = child("addCard")
            typeInto(findChild(card, "patternBox"), "*.example.org/*")
            const app = findChild(card, "appBox")
            app.forceActiveFocus()
            keyClick(Qt.Key_Down)
            tryVerify(() => vm.toAdd.isValid, tc.patience)
            verify(child("confirmButton").enabled)
            mouseClick(child("confirmButton"))
            tryCompare(vm.items, "count", 4, tc.patience)
            verify(!vm.isAdding)
        }

        function test_card_fields_write_back_only_on_edits() {
            select(0)
            const row = rowAt(0)
            const rule = rowItem(0) as ObservableRule
            const before = rule.pattern
            const box = findChild(row, "patternBox")
            compare(box.text, before)
            typeInto(box, "x")
            compare(rule.pattern, before + "x")

            const type = findChild(row, "typeBox")
            compare(type.currentText, rule.type)
            type.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(rule.type, "App")
        }

        function test_bad_regex_shows_its_error_and_hides_the_edit_button() {
            select(0)
            const row = rowAt(0)
            const rule = rowItem(0) as ObservableRule
            const box = findChild(row, "patternBox")
            const edit = findChild(row, "editButton")
            verify(edit.visible)
            rule.patternType = "Regex"
            box.selectAll()
            typeInto(box, "a*")
            tryVerify(() => rule.hasErrors, tc.patience)
            verify(!edit.visible)
            compare(box.errorText, rule.patternError)
            verify(box.errorText !== "")
            compare(box.errorText, "Invalid regex. Did you mean a\\* ?")
            keyClick(Qt.Key_Backspace)
            typeInto(box, "+")
            tryVerify(() => !rule.hasErrors, tc.patience)
            verify(edit.visible)
            compare(box.errorText, "")
        }

        function test_pattern_editor_cancel_keeps_the_pattern() {
            select(0)
            const row = rowAt(0)
            const rule = rowItem(0) as ObservableRule
            const pattern = rule.pattern
            const kind = rule.patternType
            mouseClick(findChild(row, "editButton"))
            tryVerify(() => rule.editor.isEditing, tc.patience)
            verify(!findChild(row, "rowGrid").visible)
            verify(findChild(row, "patternEditor").visible)
            const kindBox = findChild(row, "kindBox")
            kindBox.forceActiveFocus()
            keyClick(Qt.Key_Down)
            verify(rule.editor.patternType !== kind)
            mouseClick(findChild(row, "editorCancelButton"))
            tryVerify(() => !rule.editor.isEditing, tc.patience)
            verify(findChild(row, "rowGrid").visible)
            compare(rule.pattern, pattern)
            compare(rule.patternType, kind)
        }

        // A row's card shows its rule through faces and makes no control
        // (no field, no combo box) until it is selected or focused.
        function test_unused_cards_show_faces_and_make_no_controls() {
            for (let i = 0; i < 3; ++i) {
                const row = rowAt(i)
                const rule = rowItem(i) as ObservableRule
                for (const name of ["patternBox", "editButton", "typeBox", "appBox", "profileBox"])
                    compare(findChild(row, name), null, `row ${i}: ${name}`)
                const faces = findChild(row, "faces")
                verify(faces.visible, `row ${i}`)
                compare(findChild(row, "patternFace").text, rule.pattern)
                compare(findChild(row, "typeFace").text, rule.type)
                compare(findChild(row, "appFace").text, rule.browserName)
                compare(findChild(row, "profileFace").text, rule.profileName)
            }
            verify((rowItem(0) as ObservableRule).browserName !== "")
            // The pencil's face names what it does, as the button does.
            compare(findChild(rowAt(0), "editFace").ToolTip.text, "Edit this pattern")
            // Selected, the card makes its controls in place of the faces.
            select(1)
            verify(findChild(rowAt(1), "appBox"))
            verify(!findChild(rowAt(1), "faces").visible)
            compare(findChild(rowAt(0), "appBox"), null)
        }

        // Each face lies where its control will be, as large, showing the
        // same text; the card keeps its height and its look.
        function test_faces_look_like_their_controls_data() {
            return [
                { tag: "first rule", row: 0 },
                { tag: "catch-all rule", row: 2 },
            ]
        }

        function test_faces_look_like_their_controls(data) {
            const row = rowAt(data.row)
            const card = findChild(row, "faces").parent
            const pairs = [["patternFace", "patternBox", "text"], ["editFace", "editButton", ""],
                           ["typeFace", "typeBox", "displayText"], ["appFace", "appBox", "displayText"],
                           ["profileFace", "profileBox", "displayText"]]
            // Grabbing draws the window, after the card's layout is done.
            const before = grabImage(host)
            const seen = {}
            for (const [face] of pairs) {
                const item = findChild(row, face)
                const at = item.mapToItem(card, 0, 0)
                seen[face] = { x: at.x, y: at.y, width: item.width, height: item.height,
                               opacity: item.opacity, text: item.text }
            }
            const height = card.height
            // Made live as a selection would, without the selection's
            // highlight.
            card.live = true
            tryVerify(() => findChild(row, "profileBox") !== null, tc.patience)
            const after = grabImage(host)
            compare(card.height, height)
            for (const [face, control, text] of pairs) {
                const item = findChild(row, control)
                const at = item.mapToItem(card, 0, 0)
                const was = seen[face]
                compare([at.x, at.y, item.width, item.height], [was.x, was.y, was.width, was.height],
                        `${face} and ${control}`)
                compare(item.opacity, was.opacity, `${face} and ${control}`)
                if (text !== "")
                    compare(item[text], was.text, `${face} and ${control}`)
            }
            // The same pixels, but for the edges of the text.
            const area = card.mapToItem(host, 0, 0)
            let differ = 0
            for (let y = area.y; y < area.y + card.height; ++y)
                for (let x = area.x; x < area.x + card.width; ++x) {
                    const a = before.pixel(x, y), b = after.pixel(x, y)
                    if (Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b) > 0.3)
                        ++differ
                }
            verify(differ < card.width * card.height / 200, `${differ} pixels differ`)
        }

        // The keyboard reaches every control: Tab into a card gives its
        // first control the focus, Backtab its last, and a click on a face
        // does what the click on its control does.
        function test_tab_into_a_card_gives_its_controls_the_focus() {
            const first = rowAt(0)
            findChild(first, "patternFace").forceActiveFocus(Qt.TabFocusReason)
            tryVerify(() => findChild(first, "patternBox") !== null
                            && findChild(first, "patternBox").activeFocus, tc.patience)
            compare(vm.selection, rowItem(0))
            for (let i = 0; i < 10 && findChild(rowAt(1), "patternBox") === null; ++i)
                keyClick(Qt.Key_Tab)
            const second = rowAt(1)
            const box = findChild(second, "patternBox")
            verify(box)
            tryVerify(() => box.activeFocus, tc.patience)
            compare(vm.selection, rowItem(1))
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            tryVerify(() => findChild(first, "profileBox").activeFocus, tc.patience)

            // A click on the third card's app face opens its app list.
            const third = rowAt(2)
            mouseClick(findChild(third, "appFace"))
            const app = findChild(third, "appBox")
            verify(app)
            tryVerify(() => app.activeFocus && app.popup.opened, tc.patience)
            app.popup.close()
            tryVerify(() => !app.popup.visible, tc.patience)
        }

        // A click on the pencil of an unused card opens its pattern editor.
        function test_click_on_the_pencil_face_opens_the_editor() {
            const row = rowAt(1)
            const rule = rowItem(1) as ObservableRule
            mouseClick(findChild(row, "editFace"))
            tryVerify(() => rule.editor.isEditing, tc.patience)
            compare(vm.selection, rule)
            verify(findChild(row, "patternEditor").visible)
            verify(!findChild(row, "faces").visible)
            mouseClick(findChild(row, "editorCancelButton"))
            tryVerify(() => !rule.editor.isEditing, tc.patience)
            verify(findChild(row, "rowGrid").visible)
        }

        // A click on a face's text puts the field's cursor there.
        function test_click_on_a_pattern_face_puts_the_cursor_there() {
            const row = rowAt(0)
            const rule = rowItem(0) as ObservableRule
            verify(rule.pattern.length > 4)
            const face = findChild(row, "patternFace")
            mouseClick(face, 11, face.height / 2)
            const box = findChild(row, "patternBox")
            verify(box)
            tryVerify(() => box.activeFocus, tc.patience)
            compare(box.cursorPosition, 0)
            keyClick("x")
            compare(rule.pattern.charAt(0), "x")
        }

        // Rows that scroll out are reused for the rows that scroll in: a
        // used card's controls do not follow its row to another rule, and
        // every row shows its own rule.
        function test_reused_rows_show_their_own_rule() {
            for (let i = 0; i < 17; ++i) {
                vm.handleBeginAddClicked()
                tryVerify(() => vm.isAdding, tc.patience)
                vm.toAdd.pattern = `*.r${i}.example/*`
                vm.toAdd.selectBrowserAt(0)
                tryVerify(() => vm.toAdd.isValid, tc.patience)
                vm.handleConfirmAddClicked()
                tryCompare(vm.items, "count", 4 + i, tc.patience)
            }
            const list = child("list") as ListView
            verify(list.contentHeight > 3 * list.height)
            select(0)
            verify(findChild(rowAt(0), "appBox"))
            const shown = () => {
                const rows = []
                for (let i = 0; i < vm.items.count; ++i) {
                    const row = list.itemAtIndex(i)
                    if (row !== null && row.visible)
                        rows.push(row)
                }
                return rows
            }
            const check = () => {
                for (const row of shown()) {
                    const rule = row.item as ObservableRule
                    const made = findChild(row, "appBox") !== null
                    compare(made, rule === vm.selection, rule.pattern)
                    if (!made)
                        compare(findChild(row, "patternFace").text, rule.pattern)
                }
            }
            // Half a page at a time, until the used card's row shows
            // another rule.
            const used = rowAt(0)
            const end = list.contentHeight - list.height
            while (list.contentY < end && (used.item === vm.selection || shown().indexOf(used) < 0)) {
                list.contentY = Math.min(end, list.contentY + list.height / 2)
                wait(0)
            }
            verify(used.item !== vm.selection && shown().indexOf(used) >= 0, "no row was reused")
            check()
            list.positionViewAtEnd()
            tryVerify(() => list.itemAtIndex(0) === null, tc.patience)
            check()
            list.positionViewAtBeginning()
            tryVerify(() => list.itemAtIndex(0) !== null, tc.patience)
            check()
            verify(findChild(rowAt(0), "appBox"))
        }

        function test_catch_all_card_is_locked_but_keeps_its_app() {
            const row = rowAt(2)
            const rule = rowItem(2) as ObservableRule
            verify(rule.isCatchAll)
            // Unused, its faces show the same locks.
            verify(!findChild(row, "patternFace").enabled)
            verify(!findChild(row, "typeFace").enabled)
            compare(findChild(row, "appFace").enabled, rule.haveBrowserChoices)
            compare(findChild(row, "profileFace").enabled, rule.haveProfileChoices)
            select(2)
            verify(!findChild(row, "patternGrid").enabled)
            verify(!findChild(row, "typeBox").enabled)
            compare(findChild(row, "appBox").enabled, rule.haveBrowserChoices)
            verify(rule.haveBrowserChoices)
            compare(findChild(row, "profileBox").enabled, rule.haveProfileChoices)
        }
    }
}
