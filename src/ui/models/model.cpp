/*
 * Keeps one message per property in a map; setting or clearing updates hasErrors, calls the
 * OnErrorsChanged hook, then emits errorsChanged for that property.
 */
#include "ui/models/model.h"

namespace quenmarta::ui {

QStringList Model::getErrors(const QString& property) const {
  if (property.isEmpty()) return {};
  const auto found = errors_.find(property);
  if (found == errors_.end()) return {};
  return {found->second};
}

void Model::SetError(const QString& property, const QString& message) {
  // A second message replaces the first.
  errors_[property] = message;
  SetHasErrors(true);
  OnErrorsChanged(property);
  emit errorsChanged(property);
}

void Model::ClearErrors(const QString& property) {
  // Clearing a property with no error still calls the hook and emits errorsChanged.
  errors_.erase(property);
  if (errors_.empty()) SetHasErrors(false);
  OnErrorsChanged(property);
  emit errorsChanged(property);
}

void Model::SetHasErrors(bool value) {
  if (has_errors_ == value) return;
  has_errors_ = value;
  emit hasErrorsChanged();
}

}  // namespace quenmarta::ui
