/*
 * Wraps a browser record for QML. From copies the record's id, cosmetic name, type and command
 * into fields, keeps the record pointer and validates. Each setter returns early on an unchanged
 * value, writes through to the record, and emits its own change signal and recordChanged. isValid
 * holds while neither the cosmetic name nor the command is blank.
 */
#include "ui/models/observable_browser.h"

#include "ui/models/text.h"

namespace quenmarta::ui {

ObservableBrowser::ObservableBrowser(QObject* parent) : QObject(parent) {}

ObservableBrowser* ObservableBrowser::From(BrowserPtr browser, QObject* parent) {
  // The wrapper is a QObject child of `parent`, which deletes it.
  auto* wrapper = new ObservableBrowser(parent);
  wrapper->id_ = ToQ(browser->Id());
  wrapper->cosmetic_name_ = ToQ(browser->CosmeticName);
  wrapper->type_ = browser->Type;
  wrapper->command_ = ToQ(browser->Command);
  wrapper->browser_ = std::move(browser);
  wrapper->Validate();
  return wrapper;
}

QString ObservableBrowser::TypeName() const { return ToQ(ToString(type_)); }

void ObservableBrowser::SetCosmeticName(const QString& value) {
  if (cosmetic_name_ == value) return;
  cosmetic_name_ = value;
  browser_->CosmeticName = FromQ(value);
  // Validate runs before the signals, so views reacting to them read the new isValid.
  Validate();
  emit cosmeticNameChanged();
  emit recordChanged();
}

void ObservableBrowser::SetCommand(const QString& value) {
  if (command_ == value) return;
  command_ = value;
  // While commands can't be set, the field changes and commandChanged is emitted, but the record,
  // id, validity and recordChanged stay as they were.
  const bool write = can_set_command_;
  if (write) {
    browser_->Command = FromQ(value);
    Validate();
  }
  emit commandChanged();
  // An app's id is the digest of its command: the wrapper's id is always
  // the record's.
  if (write) SetIdFromRecord();
  if (write) emit recordChanged();
}

void ObservableBrowser::SetIdFromRecord() {
  // The id is read back from the record because it follows from the command just written.
  QString id = ToQ(browser_->Id());
  if (id_ == id) return;
  id_ = std::move(id);
  emit idChanged();
}

void ObservableBrowser::SetType(BrowserType value) {
  if (type_ == value) return;
  type_ = value;
  // No Validate here: validity does not depend on the type.
  browser_->Type = value;
  emit typeChanged();
  emit recordChanged();
}

void ObservableBrowser::SetCanSetCommand(bool value) {
  if (can_set_command_ == value) return;
  can_set_command_ = value;
  emit canSetCommandChanged();
}

// The type plays no part; only the name and the command count.
void ObservableBrowser::Validate() { SetIsValid(!IsBlank(cosmetic_name_) && !IsBlank(command_)); }

void ObservableBrowser::SetIsValid(bool value) {
  if (is_valid_ == value) return;
  is_valid_ = value;
  emit isValidChanged();
}

}  // namespace quenmarta::ui
