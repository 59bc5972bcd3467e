/*
 * Wraps a stored filter for QML: each setter copies its value both into the wrapper's field and
 * into the shared record, recomputes validity and then notifies. Pattern edits go through the
 * owned PatternEdit. Its editStarted signal loads it from the record, and its editApplied signal
 * writes its text and kind back through the same setters.
 */
#include "ui/models/observable_filter.h"

#include "ui/models/text.h"

namespace quenmarta::ui {

ObservableFilter::ObservableFilter(QObject* parent)
    : Model(parent), editor_(new PatternEdit(this)) {
  connect(editor_, &PatternEdit::editStarted, this, &ObservableFilter::ResetEditor);
  connect(editor_, &PatternEdit::editApplied, this, &ObservableFilter::ApplyEdit);
}

ObservableFilter* ObservableFilter::From(FilterPtr filter, QObject* parent) {
  auto* wrapper = new ObservableFilter(parent);
  // Every field is copied before the record is moved into filter_, because the move leaves the
  // parameter empty. Nothing is connected yet, so the fields are set with no signals.
  wrapper->id_ = filter->Id;
  wrapper->priority_ = filter->Priority;
  wrapper->is_enabled_ = filter->IsEnabled;
  wrapper->name_ = ToQ(filter->Name);
  wrapper->user_text_ = ToQ(filter->Pattern);
  wrapper->template_ = ToQ(filter->Template);
  wrapper->pattern_type_ = filter->PatternType;
  wrapper->filter_ = std::move(filter);
  // Sets the starting isValid; a record with a blank name, pattern or template leaves it false.
  wrapper->Validate();
  return wrapper;
}

QString ObservableFilter::PatternTypeName() const { return ToQ(pattern_type_.DisplayName); }

// The record carries the id too: stores, moves and deletes work on copies
// of it.
void ObservableFilter::SetId(int value) {
  if (id_ == value) return;
  id_ = value;
  filter_->Id = value;
  emit idChanged();
}

// Each setter returns early on an equal value, so a binding that writes back what it just read
// emits nothing. Validate runs before the notify, so listeners already see the new isValid.
void ObservableFilter::SetPriority(int value) {
  if (priority_ == value) return;
  priority_ = value;
  filter_->Priority = value;
  Validate();
  emit priorityChanged();
  emit recordChanged();
}

void ObservableFilter::SetIsEnabled(bool value) {
  if (is_enabled_ == value) return;
  is_enabled_ = value;
  filter_->IsEnabled = value;
  Validate();
  emit isEnabledChanged();
  emit recordChanged();
}

void ObservableFilter::SetName(const QString& value) {
  if (name_ == value) return;
  name_ = value;
  filter_->Name = FromQ(value);
  Validate();
  emit nameChanged();
  emit recordChanged();
}

void ObservableFilter::SetUserText(const QString& value) {
  if (user_text_ == value) return;
  user_text_ = value;
  filter_->Pattern = FromQ(value);
  Validate();
  emit userTextChanged();
  emit recordChanged();
}

void ObservableFilter::SetTemplate(const QString& value) {
  if (template_ == value) return;
  template_ = value;
  filter_->Template = FromQ(value);
  Validate();
  emit templateChanged();
  emit recordChanged();
}

void ObservableFilter::SetPatternType(const quenmarta::PatternType& value) {
  if (pattern_type_ == value) return;
  pattern_type_ = value;
  filter_->PatternType = value;
  Validate();
  emit patternTypeChanged();
  emit recordChanged();
}

void ObservableFilter::SetPatternTypeName(const QString& name) {
  SetPatternType(quenmarta::PatternType::FromDisplayName(FromQ(name)));
}

// Any blank field makes the filter invalid. A name of only spaces counts as blank, so "  " fails
// while " a " passes.
void ObservableFilter::Validate() {
  SetIsValid(!HasErrors() && !IsBlank(name_) && !IsBlank(user_text_) && !IsBlank(template_));
}

void ObservableFilter::SetIsValid(bool value) {
  if (is_valid_ == value) return;
  is_valid_ = value;
  emit isValidChanged();
}

// The editor opens on the stored kind and text; it guesses a kind only
// from what the user types.
void ObservableFilter::ResetEditor() { editor_->Load(filter_->PatternType, user_text_); }

// Text goes first, then kind. Each setter validates and emits recordChanged, so an edit that
// changes both emits it twice.
void ObservableFilter::ApplyEdit() {
  SetUserText(editor_->UserText());
  SetPatternType(editor_->Type());
}

}  // namespace quenmarta::ui
