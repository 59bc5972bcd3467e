#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class QObject;
class QQmlEngine;
class QQuickItem;
struct QMetaObject;

namespace quenmarta::ui {

// Finds the view for a view model by the view model's type. The window
// chooses its views explicitly (the main window holds the main view, which
// holds the four tab pages), so no type is registered in the running
// program; a view model without a view is shown as a text naming its type.
class ViewLocator {
 public:
  using Factory = std::function<std::unique_ptr<QQuickItem>(QObject* data)>;
  using Registry = QHash<const QMetaObject*, Factory>;

  explicit ViewLocator(QQmlEngine& engine, Registry registry = {});

  // None for no data; the registered view for the data's exact type; else
  // a text "View for <type> wasn’t registered".
  std::unique_ptr<QQuickItem> Build(QObject* data) const;
  // True for the window's view models.
  static bool Match(const QObject* data);
  // The text shown for a type without a view: "View for " + the class name
  // without its namespace + " wasn’t registered".
  static QString MissingViewText(const QObject& data);

 private:
  QQmlEngine& engine_;
  Registry registry_;
};

}  // namespace quenmarta::ui
