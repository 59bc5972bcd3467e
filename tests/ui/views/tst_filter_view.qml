pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quenmarta.Models
import Quenmarta.ViewModels
import Quenmarta.Views
import Quenmarta.ViewsTest

// The filters tab over the view models of a temporary sample database.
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
        FilterView { anchors.fill: parent }
    }

    TestCase {
        id: tc
        name: "FilterView"
        when: windowShown

        // How long to wait for the view models' asynchronous work: generous,
        // for the sanitizer builds.
        readonly property int patience: 30000

        property ViewsFixture fixture: null
        property FilterViewModel vm: null
        property FilterView view: null

        function init() {
            failOnWarning(/.?/)
            OpenedUrls.clear()
            fixture = createTemporaryObject(fixtureComponent, host)
            vm = fixture.mainViewModel.filterViewModel
            view = createTemporaryObject(viewComponent, host,
                                        { viewModel: vm, site: fixture.mainViewModel.webSite })
            tryCompare(vm.items, "count", 2, tc.patience)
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

        function rowAt(row) {
            const list = child("list") as ListView
            let item = null
            tryVerify(() => { item = list.itemAtIndex(row); return item !== null }, tc.patience)
            return item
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

        function test_bindings_data() {
            return [
                { tag: "nothing selected disables the selection panel",
                  act: () => {},
                  check: () => verify(!child("selectionPanel").enabled) },
                { tag: "first row selected: promote off, demote and delete on",
                  act: () => select(0),
                  check: () => {
                      verify(child("selectionPanel").enabled)
                      verify(!child("promoteButton").enabled)
                      verify(child("demoteButton").enabled)
                      verify(child("deleteButton").enabled)
                  } },
                { tag: "last row selected: demote off",
                  act: () => select(1),
                  check: () => {
                      verify(child("promoteButton").enabled)
                      verify(!child("demoteButton").enabled)
                  } },
                { tag: "promote runs handlePromoteClicked",
                  act: () => { select(1); mouseClick(child("promoteButton")) },
                  check: () => tryVerify(() => vm.items.indexOf(vm.selection) === 0, tc.patience) },
                { tag: "delete runs handleDeleteClicked",
                  act: () => { select(0); mouseClick(child("deleteButton")) },
                  check: () => tryCompare(vm.items, "count", 1, tc.patience) },
                { tag: "add runs handleBeginAddClicked and blurs the list",
                  act: () => mouseClick(child("addButton")),
                  check: () => {
                      tryVerify(() => vm.isAdding, tc.patience)
                      verify(child("listBlur").visible)
                      verify(!child("listArea").enabled)
                      compare(child("selectionPanel").opacity, 0)
                      verify(!child("confirmButton").enabled)
                  } },
                { tag: "help link opens the filters guide",
                  act: () => mouseClick(child("helpLink")),
                  check: () => compare(OpenedUrls.urls,
                                       ["https://quenmarta.example/guide/overview/filters/filters.html"]) },
            ]
        }

        function test_bindings(data) {
            data.act()
            data.check()
        }

        // The filters are shown by priority, highest first: the switched-off
        // "Old links" comes first.
        function test_on_box_switches_the_card() {
            const row = rowAt(0)
            const filter = row.item as ObservableFilter
            const card = findChild(row, "filterCard")
            const box = findChild(row, "enabledBox")
            compare(filter.isEnabled, false)
            verify(!box.checked)
            verify(!card.enabled)
            verify(box.enabled)
            mouseClick(box)
            verify(filter.isEnabled)
            verify(card.enabled)
            mouseClick(box)
            verify(!filter.isEnabled)
            verify(!card.enabled)
        }

        // A filter's card shows faces and makes no field until it is used;
        // Tab into it, or a click on a face, gives the field the focus.
        function test_unused_cards_show_faces_until_used() {
            for (let i = 0; i < 2; ++i) {
                const row = rowAt(i)
                const filter = row.item as ObservableFilter
                for (const name of ["nameBox", "findBox", "replaceBox", "editButton"])
                    compare(findChild(row, name), null, `row ${i}: ${name}`)
                compare(findChild(row, "nameFace").text, filter.name)
                compare(findChild(row, "findFace").text, filter.userText)
                compare(findChild(row, "replaceFace").text, filter.template)
            }
            // The cards of filters that are off are disabled, faces and all.
            const on = (rowAt(0).item as ObservableFilter).isEnabled ? 0 : 1
            const first = rowAt(on)
            verify((first.item as ObservableFilter).isEnabled)
            findChild(first, "nameFace").forceActiveFocus(Qt.TabFocusReason)
            tryVerify(() => findChild(first, "nameBox") !== null && findChild(first, "nameBox").activeFocus,
                      tc.patience)
            compare(vm.selection, first.item)
            keyClick(Qt.Key_Tab)
            tryVerify(() => findChild(first, "findBox").activeFocus, tc.patience)

            const second = rowAt(1 - on)
            const off = second.item as ObservableFilter
            verify(!off.isEnabled)
            verify(!findChild(second, "replaceFace").enabled)
            off.isEnabled = true
            tryVerify(() => findChild(second, "replaceFace").enabled, tc.patience)
            mouseClick(findChild(second, "replaceFace"))
            tryVerify(() => findChild(second, "replaceBox") !== null
                            && findChild(second, "replaceBox").activeFocus, tc.patience)
            compare(vm.selection, second.item)
        }

        function test_card_fields_write_back() {
            // A card makes its fields once it is used.
            select(1)
            const row = rowAt(1)
            const filter = row.item as ObservableFilter
            const fields = [["nameBox", "name"], ["findBox", "userText"], ["replaceBox", "template"]]
            for (const [name, property] of fields) {
                const box = findChild(row, name)
                compare(box.text, filter[property], name)
                typeInto(box, "z")
                compare(filter[property], box.text, name)
                verify(filter[property].endsWith("z"), name)
            }
        }

        function test_confirm_adds_a_valid_filter() {
            mouseClick(child("addButton"))
            tryVerify(() => vm.isAdding, tc.patience)
            const card = child("addCard")
            // Starting to add puts the focus in the card's first field.
            tryVerify(() => findChild(card, "nameBox").activeFocus, tc.patience)
            typeInto(findChild(card, "nameBox"), "Strip")
            typeInto(findChild(card, "findBox"), "ref=")
            typeInto(findChild(card, "replaceBox"), "x")
            tryVerify(() => vm.toAdd.isValid, tc.patience)
            mouseClick(child("confirmButton"))
            tryCompare(vm.items, "count", 3, tc.patience)
        }

        function test_pattern_editor_apply_takes_the_text() {
            select(1)
            const row = rowAt(1)
            const filter = row.item as ObservableFilter
            mouseClick(findChild(row, "editButton"))
            tryVerify(() => filter.editor.isEditing, tc.patience)
            const text = findChild(row, "editorText")
            compare(text.text, filter.userText)
            text.selectAll()
            typeInto(text, "gclid=")
            mouseClick(findChild(row, "editorApplyButton"))
            tryVerify(() => !filter.editor.isEditing, tc.patience)
            compare(filter.userText, "gclid=")
            compare(findChild(row, "findBox").text, "gclid=")
        }
    }
}
