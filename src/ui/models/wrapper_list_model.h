#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QList>

#include "ui/models/observable_browser.h"
#include "ui/models/observable_filter.h"
#include "ui/models/observable_rule.h"

namespace quenmarta::ui {

// A list of wrapper objects in the order a tab shows them. One role, `item`,
// hands a delegate the wrapper itself; its properties carry the changes.
// The list does not own the wrappers (their view model does).
class WrapperListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Owned by a view model")
  Q_PROPERTY(int count READ Count NOTIFY countChanged FINAL)

 public:
  enum Roles { ItemRole = Qt::UserRole + 1 };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int Count() const { return static_cast<int>(items_.size()); }
  Q_INVOKABLE int indexOf(QObject* item) const { return static_cast<int>(items_.indexOf(item)); }
  const QList<QObject*>& Objects() const { return items_; }

  void Insert(int row, QObject* item);
  void Append(QObject* item) { Insert(Count(), item); }
  // The item that was at `row`.
  QObject* RemoveAt(int row);
  // Moves the item at `from` one place to `to` (a neighbour).
  void MoveAdjacent(int from, int to);
  // Replaces every item at once.
  void Reset(QList<QObject*> items);

 signals:
  void countChanged();

 protected:
  QList<QObject*> items_;
};

template <typename T>
class TypedListModel : public WrapperListModel {
 public:
  using WrapperListModel::WrapperListModel;
  T* At(int row) const { return static_cast<T*>(items_.at(row)); }
  T* First() const { return items_.isEmpty() ? nullptr : At(0); }
  T* Last() const { return items_.isEmpty() ? nullptr : At(Count() - 1); }
};

class RuleListModel : public TypedListModel<ObservableRule> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Owned by a view model")
 public:
  using TypedListModel::TypedListModel;
};

class FilterListModel : public TypedListModel<ObservableFilter> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Owned by a view model")
 public:
  using TypedListModel::TypedListModel;
};

class BrowserListModel : public TypedListModel<ObservableBrowser> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Owned by a view model")
 public:
  using TypedListModel::TypedListModel;
};

}  // namespace quenmarta::ui
