#include "ui/models/wrapper_list_model.h"

namespace quenmarta::ui {

int WrapperListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant WrapperListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  if (role != ItemRole) return {};
  return QVariant::fromValue(items_.at(index.row()));
}

QHash<int, QByteArray> WrapperListModel::roleNames() const { return {{ItemRole, "item"}}; }

void WrapperListModel::Insert(int row, QObject* item) {
  beginInsertRows({}, row, row);
  items_.insert(row, item);
  endInsertRows();
  emit countChanged();
}

QObject* WrapperListModel::RemoveAt(int row) {
  beginRemoveRows({}, row, row);
  QObject* item = items_.takeAt(row);
  endRemoveRows();
  emit countChanged();
  return item;
}

void WrapperListModel::MoveAdjacent(int from, int to) {
  // A move to a higher row names the row after the destination.
  beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
  items_.move(from, to);
  endMoveRows();
}

void WrapperListModel::Reset(QList<QObject*> items) {
  const bool count_changes = items.size() != items_.size();
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
  if (count_changes) emit countChanged();
}

}  // namespace quenmarta::ui
