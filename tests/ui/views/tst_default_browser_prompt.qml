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
    }
}
