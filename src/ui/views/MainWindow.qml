import QtQuick
import QtQuick.Controls.Basic
import Quenmarta.Styles
import Quenmarta.ViewModels

// The one window of window mode. Dark and light follow Theme.dark: the
// named colours are mapped once onto the palette, from which every control
// takes its colours.
ApplicationWindow {
    id: window

    required property MainViewModel viewModel
    // The application's version text ("Unknown Version" when there is none).
    required property string version

    width: 800
    height: 450
    // The smallest size at which every tab shows its texts and buttons
    // whole (the rule card's type box is the first to cut its text, the
    // selection's buttons with the not-saved message the first to reach
    // the bottom).
    minimumWidth: 700
    minimumHeight: 400
    visible: true
    title: "Quenmarta | Version " + window.version + " "

    palette.window: Theme.dark ? Styles.leadBlack : Styles.mercuryGrey
    palette.windowText: Theme.dark ? Styles.snowWhite : Styles.licoriceBlack
    palette.base: Theme.dark ? Styles.leadBlack2 : Styles.snowWhite
    palette.alternateBase: Theme.dark ? Styles.leadBlack : Styles.mercuryGrey
    palette.text: Theme.dark ? Styles.snowWhite : Styles.licoriceBlack
    // 4.5:1 against the fields' background.
    palette.placeholderText: Theme.dark ? "#ffa0a0a0" : "#ff767676"
    palette.button: Theme.dark ? Styles.leadBlack2 : Styles.snowWhite
    palette.buttonText: Theme.dark ? Styles.snowWhite : Styles.licoriceBlack
    palette.mid: Theme.dark ? "#ff4a4a4a" : "#ffd0d0d0"
    palette.dark: Theme.dark ? "#ffbdbdbd" : "#ff353637"
    palette.highlight: Styles.oceanBlue
    palette.highlightedText: Styles.snowWhite
    // Behind the highlighted entry of an open drop-down (pressed: midlight),
    // under highlightedText.
    palette.light: Styles.oceanBlue
    palette.midlight: "#ff004466"
    palette.toolTipBase: Theme.dark ? Styles.leadBlack2 : Styles.snowWhite
    palette.toolTipText: Theme.dark ? Styles.snowWhite : Styles.licoriceBlack
    palette.disabled.text: Theme.dark ? "#ff7a7a7a" : "#ff9a9a9a"
    palette.disabled.buttonText: Theme.dark ? "#ff7a7a7a" : "#ff9a9a9a"
    palette.disabled.windowText: Theme.dark ? "#ff7a7a7a" : "#ff9a9a9a"

    Binding {
        target: Styles
        property: "dark"
        value: Theme.dark
    }

    MainView {
        anchors.fill: parent
        viewModel: window.viewModel
    }

    DefaultBrowserPrompt {
        question: window.viewModel.defaultBrowserQuestion
    }
}
