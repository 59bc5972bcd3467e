import QtQuick

// What stands in for a view model that has no view.
Text {
    required text
}
