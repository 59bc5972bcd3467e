import QtQuick
import QtTest
import Quenmarta.Controls
import Quenmarta.Styles

// The converters, the tab header and the style sheet, without view models.
Item {
    id: host
    width: 200
    height: 100

    TestCase {
        id: tc
        name: "Controls"
        when: windowShown

        // How long to wait for the view models' asynchronous work: generous,
        // for the sanitizer builds.
        readonly property int patience: 30000

        AnyBooleanTrueToBlurEffectConverter { id: blur }
        BoolToOpacityConverter { id: opacity }

        Component {
            id: headerComponent
            AlertTabHeader {}
        }

        Component {
            id: otherContent
            Text { text: "Other" }
        }

        // A list and its blurred copy laid over it, as a list editor has them.
        Component {
            id: blurScene
            Item {
                width: 180
                height: 90
                property alias list: list
                property alias copy: copy
                Rectangle {
                    id: list
                    width: 180
                    height: 90
                    color: "white"
                    Text { text: "https://a.example/"; color: "#2060c0"; font.pixelSize: 20 }
                }
                BlurredCopy {
                    id: copy
                    width: list.width
                    height: list.height
                    source: list
                    fill: "white"
                }
            }
        }

        Component {
            id: spyComponent
            SignalSpy {}
        }

        function init() {
            failOnWarning(/.?/)
        }

        function test_blur_data() {
            return [
                { tag: "no values", values: [], radius: 0 },
                { tag: "false and null", values: [false, null], radius: 0 },
                { tag: "text reading true", values: ["true"], radius: 0 },
                { tag: "number one", values: [1], radius: 0 },
                { tag: "false then true", values: [false, true], radius: 10 },
                { tag: "true first", values: [true, "x"], radius: 10 },
            ]
        }

        function test_blur(data) {
            compare(blur.convert(data.values), data.radius)
        }

        function test_opacity_data() {
            return [
                { tag: "true", value: true, opacity: 0.0 },
                { tag: "false", value: false, opacity: 1.0 },
                { tag: "null", value: null, opacity: 1.0 },
                { tag: "number one", value: 1, opacity: 1.0 },
                { tag: "text reading true", value: "true", opacity: 1.0 },
            ]
        }

        function test_opacity(data) {
            compare(opacity.convert(data.value), data.opacity)
        }

        function test_header_unbound_shows_text_and_dot() {
            const header = createTemporaryObject(headerComponent, host)
            verify(header)
            const content = findChild(header, "headerContent")
            tryVerify(() => content.item !== null, tc.patience)
            compare((content.item as Text).text, "HeaderName")
            const dot = findChild(header, "alertDot")
            compare(dot.text, "\u25CF")
            compare(dot.color, Styles.orangeCrayon)
            verify(dot.visible)
        }

        function test_header_follows_its_properties() {
            const header = createTemporaryObject(headerComponent, host,
                                                 { isAlertOn: false, headerContent: otherContent })
            const dot = findChild(header, "alertDot")
            verify(!dot.visible)
            const content = findChild(header, "headerContent")
            tryVerify(() => content.item !== null, tc.patience)
            compare((content.item as Text).text, "Other")
            header.isAlertOn = true
            verify(dot.visible)
            header.headerContent = null
            compare(content.item, null)
        }

        // The picture is taken and blurred when the radius becomes
        // positive; while the list changes size, frame after frame, the
        // last picture is stretched, and it is taken again once the size
        // has stayed put.
        function test_blurred_copy_is_taken_again_once_the_size_settles() {
            const scene = createTemporaryObject(blurScene, host)
            const copy = scene.copy
            verify(!copy.ready)
            copy.radius = 10
            tryVerify(() => copy.ready, tc.patience)
            compare(copy.pictureSize, Qt.size(180, 90))
            const taken = createTemporaryObject(spyComponent, tc,
                                                { target: copy, signalName: "pictureSizeChanged" })
            for (let step = 1; step <= 10; ++step) {
                scene.list.height = 90 - 4 * step
                waitForRendering(scene)
                verify(copy.ready, `shown at step ${step}`)
            }
            // A frame that stalls past the settling time (a loaded sanitizer
            // build) lets a picture be taken in between; one a frame would
            // be ten.
            verify(taken.count <= 3, `${taken.count} pictures taken while the size changed`)
            const during = taken.count
            tryCompare(copy, "pictureSize", Qt.size(180, 50), tc.patience)
            verify(copy.ready)
            verify(taken.count <= during + 1)
            // Radius 0: no picture.
            copy.radius = 0
            verify(!copy.ready)
            compare(copy.pictureSize, Qt.size(-1, -1))
        }

        // A copy that goes while its picture is blurred on a worker thread
        // is not handed the picture.
        function test_blurred_copy_that_goes_while_blurring() {
            for (let i = 0; i < 5; ++i) {
                const gone = blurScene.createObject(host)
                gone.copy.radius = 10
                waitForRendering(gone)
                gone.destroy()
            }
            const scene = createTemporaryObject(blurScene, host)
            scene.copy.radius = 10
            tryVerify(() => scene.copy.ready, tc.patience)
        }

        function test_named_colours() {
            // Every colour has its brush of the same value; LeadBlack2 is the
            // lighter of the two lead blacks.
            const names = ["oceanBlue", "skyBlue", "licoriceBlack", "leadBlack2", "leadBlack",
                           "mercuryGrey", "snowWhite", "tealCrayon", "blueCrayon", "purpleCrayon",
                           "orangeCrayon", "pinkCrayon", "redCrayon", "greenCrayon", "limeCrayon",
                           "tanCrayon", "peachCrayon"]
            for (const name of names)
                compare(Styles[name + "Brush"], Styles[name], name)
            compare(Styles.leadBlack2Brush, Qt.color("#ff363636"))
            compare(Styles.leadBlack, Qt.color("#ff262626"))
            compare(Styles.greenCrayon, Qt.color("#ff00fa91"))
            compare(Styles.redCrayon, Qt.color("#ffff2f91"))
        }
    }
}
