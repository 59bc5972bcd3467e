/*
 * Holds the editor's kind, text and open state. show marks it open and emits editStarted for the
 * owner to load the stored values; apply closes it and emits editApplied for the owner to take
 * them. cancel only closes it, and the next load replaces its text.
 */
#include "ui/models/pattern_edit.h"

#include "ui/models/text.h"

namespace quenmarta::ui {

PatternEdit::PatternEdit(QObject* parent) : QObject(parent) {}

QString PatternEdit::PatternTypeName() const { return ToQ(pattern_type_.DisplayName); }

const QStringList& PatternEdit::PatternTypes() {
  static const QStringList names = [] {
    QStringList list;
    // Built once, in the order PatternType::All gives.
    for (const auto& type : quenmarta::PatternType::All()) list.append(ToQ(type.DisplayName));
    return list;
  }();
  return names;
}

void PatternEdit::SetPatternType(const quenmarta::PatternType& type) {
  if (pattern_type_ == type) return;
  pattern_type_ = type;
  emit patternTypeChanged();
}

void PatternEdit::SetPatternTypeName(const QString& name) {
  SetPatternType(quenmarta::PatternType::FromDisplayName(FromQ(name)));
}

void PatternEdit::SetUserText(const QString& text) {
  if (user_text_ == text) return;
  user_text_ = text;
  // The guess runs before userTextChanged, so listeners see the new kind together with the text.
  GuessPatternType(text);
  emit userTextChanged();
}

void PatternEdit::Load(const quenmarta::PatternType& type, const QString& text) {
  // The kind is set even when the text is unchanged.
  SetPatternType(type);
  if (user_text_ == text) return;
  user_text_ = text;
  emit userTextChanged();
}

void PatternEdit::show() {
  SetIsEditing(true);
  emit editStarted();
}

void PatternEdit::apply() {
  SetIsEditing(false);
  emit editApplied();
}

void PatternEdit::cancel() { SetIsEditing(false); }

void PatternEdit::GuessPatternType(const QString& text) {
  const auto inferred = quenmarta::PatternType::Infer(FromQ(text));
  // Any other inferred kind leaves the current one in place.
  if (inferred == quenmarta::PatternType::Glob || inferred == quenmarta::PatternType::Regex) {
    SetPatternType(inferred);
  }
}

void PatternEdit::SetIsEditing(bool value) {
  if (is_editing_ == value) return;
  is_editing_ = value;
  emit isEditingChanged();
}

}  // namespace quenmarta::ui
