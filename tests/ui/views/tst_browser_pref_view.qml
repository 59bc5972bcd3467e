pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quenmarta.Models
import Quenmarta.ViewModels
import Quenmarta.Views
import Quenmarta.ViewsTest

// The apps tab over the view models of a temporary sample database.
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
        BrowserPrefView { anchors.fill: parent }
    }

    TestCase {
        id: tc
        name: "BrowserPrefView"
        when: windowShown

        // How long to wait for the view models' asynchronous work: generous,
        // for the sanitizer builds.
        readonly property int patience: 30000

        property ViewsFixture fixture: null
        property BrowserPrefViewModel vm: null
        property BrowserPrefView view: null
        property int countBefore: 0

        function init() {
            failOnWarning(/.?/)
            OpenedUrls.clear()
            fixture = createTemporaryObject(fixtureComponent, host)
            vm = fixture.mainViewModel.browserPrefViewModel
            view = createTemporaryObject(viewComponent, host,
                                        { viewModel: vm, site: fixture.mainViewModel.webSite })
            tryVerify(() => vm.items.count >= 2, tc.patience)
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

        function typeInto(field, text) {
            field.forceActiveFocus()
            for (const c of text)
                keyClick(c)
        }

        function test_bindings_data() {
            return [
                { tag: "nothing selected disables delete only",
                  act: () => {},
                  check: () => {
                      verify(child("selectionPanel").enabled)
                      verify(!child("deleteButton").enabled)
                      verify(!child("promoteButton").visible)
                      verify(!child("demoteButton").visible)
                  } },
                { tag: "click selects the app and enables delete",
                  act: () => mouseClick(rowAt(0), 2, 2),
                  check: () => {
                      tryVerify(() => vm.selection === rowAt(0).item, tc.patience)
                      verify(child("deleteButton").enabled)
                  } },
                { tag: "delete runs handleDeleteClicked",
                  act: () => {
                      mouseClick(rowAt(0), 2, 2)
                      tryVerify(() => vm.haveSelection, tc.patience)
                      tc.countBefore = vm.items.count
                      mouseClick(child("deleteButton"))
                  },
                  check: () => tryVerify(() => vm.items.count === tc.countBefore - 1, tc.patience) },
                { tag: "help link opens the browsers guide",
                  act: () => mouseClick(child("helpLink")),
                  check: () => compare(OpenedUrls.urls,
                                       ["https://quenmarta.example/guide/overview/browsers/browsers.html"]) },
            ]
        }

        function test_bindings(data) {
            data.act()
            data.check()
        }

        function test_existing_app_cannot_change_its_command() {
            const row = rowAt(0)
            const app = row.item as ObservableBrowser
            verify(!app.canSetCommand)
            const cell = findChild(row, "commandCell")
            verify(cell.cannotEdit)
            verify(!findChild(row, "commandBox").enabled)
            compare(cell.ToolTip.text, "To edit a command, add a new app.")
            mouseMove(cell, 20, cell.height / 2)
            tryVerify(() => cell.ToolTip.visible, tc.patience)
            const name = findChild(row, "nameBox")
            verify(name.enabled)
            typeInto(name, "!")
            compare(app.cosmeticName, name.text)
        }

        function test_adding_an_app() {
            mouseClick(child("addButton"))
            tryVerify(() => vm.isAdding, tc.patience)
            verify(child("listBlur").visible)
            const card = child("addCard")
            const cell = findChild(card, "commandCell")
            verify(!cell.cannotEdit)
            verify(findChild(card, "commandBox").enabled)
            verify(!child("confirmButton").enabled)
            // Starting to add puts the focus in the card's first field.
            tryVerify(() => findChild(card, "commandBox").activeFocus, tc.patience)
            const count = vm.items.count
            typeInto(findChild(card, "commandBox"), "/usr/bin/true")
            typeInto(findChild(card, "nameBox"), "True")
            tryVerify(() => vm.toAdd.isValid, tc.patience)
            mouseClick(child("confirmButton"))
            tryCompare(vm.items, "count", count + 1, tc.patience)
            verify(!vm.isAdding)
        }
    }
}
