/*
 * Moves a row within its parent's child list so that its place there follows its y, the order Tab
 * uses.
 */
#include "TabOrder.h"

#include <QQuickItem>

namespace quenmarta::ui {

TabOrder::TabOrder(QObject* parent) : QObject(parent) {}

void TabOrder::keepInOrder(QQuickItem* row) const {
  QQuickItem* parent = row ? row->parentItem() : nullptr;
  if (parent == nullptr) return;
  const QList<QQuickItem*> siblings = parent->childItems();
  // The first sibling shown below the row: the row goes just before it.
  QQuickItem* below = nullptr;
  for (QQuickItem* sibling : siblings) {
    // The first sibling in child order with a greater y is taken, so this matches y order only
    // when the others already are in it.
    if (sibling != row && sibling->y() > row->y()) {
      below = sibling;
      break;
    }
  }
  const qsizetype at = siblings.indexOf(row);
  if (below != nullptr) {
    // Already just before it: nothing moves.
    if (at + 1 < siblings.size() && siblings.at(at + 1) == below) return;
    row->stackBefore(below);
  } else if (siblings.last() != row) {
    // No sibling lies lower, so the row goes last.
    row->stackAfter(siblings.last());
  }
}

}  // namespace quenmarta::ui
