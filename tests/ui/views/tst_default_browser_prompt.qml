pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quenmarta.ViewModels
import Quenmarta.Views
import Quenmarta.ViewsTest

// The first start's question over the main window: hidden until asked,
// answered once, and only yes registers.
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
        name: "DefaultBrowserPrompt"
        when: windowShown

        readonly property int patience: 30000

        property ViewsFixture fixture: null
        property MainWindow window: null

        function init() {
            failOnWarning(/.?/)
            fixture = createTemporaryObject(fixtureComponent, host)
            window = createTemporaryObject(windowComponent, null,
                                           { viewModel: fixture.mainViewModel, version: "1.2.3" })
            tryVerify(() => window.visible, tc.patience)
            waitForRendering(window.contentItem)
        }

        function cleanup() {
            if (window) {
                window.destroy()
                window = null
                wait(0)
            }
        }

        function visibleChild(name) {
            const found = findChild(window, name)
            return found && found.visible ? found : null
        }

        function test_answer_data() {
            return [
                { tag: "yes", button: "defaultBrowserYes", registrations: 1 },
                { tag: "no", button: "defaultBrowserNo", registrations: 0 },
            ]
        }

        function test_answer(data) {
            const question = fixture.mainViewModel.defaultBrowserQuestion
            verify(!question.isOpen)
            verify(!visibleChild("defaultBrowserYes"))

            fixture.askToBeDefaultBrowser()
            tryVerify(() => question.isOpen, tc.patience)
            tryVerify(() => visibleChild(data.button) !== null, tc.patience)
            compare(visibleChild("defaultBrowserQuestionText").text,
                    "Make Quenmarta your default browser?")
            // Nothing is registered while the question waits.
            compare(fixture.registrationCount(), 0)

            mouseClick(visibleChild(data.button))
            tryVerify(() => !question.isOpen, tc.patience)
            tryVerify(() => visibleChild(data.button) === null, tc.patience)
            tryVerify(() => fixture.registrationCount() === data.registrations, tc.patience)
            // The window is usable again: the question no longer covers it.
            mouseClick(findChild(window.contentItem, "settingsTab"))
            compare(findChild(window.contentItem, "tabPages").currentIndex, 3)
            wait(50)
            compare(fixture.registrationCount(), data.registrations)
        }

        function openQuestion() {
            fixture.askToBeDefaultBrowser()
            tryVerify(() => fixture.mainViewModel.defaultBrowserQuestion.isOpen, tc.patience)
            tryVerify(() => visibleChild("defaultBrowserPrompt") !== null
                            && visibleChild("defaultBrowserPrompt").opened, tc.patience)
            return visibleChild("defaultBrowserPrompt")
        }

        // The question is answered by keys alone: "Yes" has the focus,
        // Tab and Shift+Tab move between the two buttons and never leave
        // them, Enter or Space press the focused one, Escape answers no.
        // Keys never reach the window behind: a link typed there does not
        // open.
        function test_answer_by_keys_data() {
            return [
                { tag: "Return", keys: [Qt.Key_Return], registrations: 1 },
                { tag: "Enter", keys: [Qt.Key_Enter], registrations: 1 },
                { tag: "Space", keys: [Qt.Key_Space], registrations: 1 },
                { tag: "Tab, Return", keys: [Qt.Key_Tab, Qt.Key_Return], registrations: 0 },
                { tag: "Tab, Tab, Return", keys: [Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Return], registrations: 1 },
                { tag: "Backtab, Return", keys: [Qt.Key_Backtab, Qt.Key_Return], registrations: 0 },
                { tag: "Tab, Space", keys: [Qt.Key_Tab, Qt.Key_Space], registrations: 0 },
                { tag: "Escape", keys: [Qt.Key_Escape], registrations: 0 },
                { tag: "Tab, Escape", keys: [Qt.Key_Tab, Qt.Key_Escape], registrations: 0 },
            ]
        }

        function test_answer_by_keys(data) {
            const vm = fixture.mainViewModel
            // A link the launch button would open, with the focus in the
            // URL box behind the question.
            const urlBox = findChild(window.contentItem, "urlBox")
            urlBox.forceActiveFocus()
            for (const c of "https://a.example/x")
                keyClick(c)
            tryVerify(() => findChild(window.contentItem, "launchButton").enabled, tc.patience)

            openQuestion()
            const yes = visibleChild("defaultBrowserYes"), no = visibleChild("defaultBrowserNo")
            tryVerify(() => window.activeFocusItem === yes, tc.patience)
            verify(yes.visualFocus, "the focused button shows its frame")
            // Typed keys go to the question, not to the URL box behind.
            keyClick("z")
            compare(urlBox.text, "https://a.example/x")
            for (const key of data.keys) {
                if (key === Qt.Key_Backtab)
                    keyClick(Qt.Key_Tab, Qt.ShiftModifier)
                else
                    keyClick(key)
                if (key === Qt.Key_Tab || key === Qt.Key_Backtab) {
                    const focused = window.activeFocusItem
                    verify(focused === yes || focused === no, `the focus went to ${focused}`)
                    verify(focused.visualFocus)
                }
            }
            tryVerify(() => !vm.defaultBrowserQuestion.isOpen, tc.patience)
            tryVerify(() => fixture.registrationCount() === data.registrations, tc.patience)
            // Nothing behind the question took the key.
            compare(fixture.launchedUrls(), [])
            compare(urlBox.text, "https://a.example/x")
        }

        // While the question is up the window behind is dimmed and takes no
        // clicks; a screen reader hears a dialog with the question and two
        // buttons named by their texts.
        function test_modal_and_named() {
            const corner = () => grabImage(window.contentItem.parent).pixel(2, window.height - 2)
            const before = corner()
            const prompt = openQuestion()
            const dimmed = corner()
            verify(dimmed.r + dimmed.g + dimmed.b < before.r + before.g + before.b - 0.1,
                   `${dimmed} behind the question, ${before} before`)
            mouseClick(findChild(window.contentItem, "settingsTab"))
            compare(findChild(window.contentItem, "tabPages").currentIndex, 0)

            compare(fixture.accessibleRole(prompt.contentItem.parent), 18 /* QAccessible::Dialog */)
            compare(fixture.accessibleName(prompt.contentItem.parent), "Make Quenmarta your default browser?")
            compare(fixture.accessibleName(visibleChild("defaultBrowserYes")), "Yes")
            compare(fixture.accessibleName(visibleChild("defaultBrowserNo")), "No")
            mouseClick(visibleChild("defaultBrowserNo"))
            tryVerify(() => !fixture.mainViewModel.defaultBrowserQuestion.isOpen, tc.patience)
        }
    }
}
