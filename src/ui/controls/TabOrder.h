#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

class QQuickItem;

namespace quenmarta::ui {

// Keeps the rows of a list in the order they are shown among their
// siblings. Tab follows the order of an item's children, and a list that
// reuses its rows as they scroll leaves a reused row where it was first
// made: without this, Tab would jump from the row in view to one scrolled
// away long ago.
class TabOrder : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit TabOrder(QObject* parent = nullptr);

  // Moves `row` among its siblings to the place its y gives it.
  Q_INVOKABLE void keepInOrder(QQuickItem* row) const;
};

}  // namespace quenmarta::ui
