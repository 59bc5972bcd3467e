/*
 * Wraps a stored rule for QML, writing each change through to the record, and keeps the browser
 * and profile boxes in step with the rule's ids. The ids are the source of truth. SelectBrowser
 * and SelectProfile derive the box indexes and the chosen objects from them against the current
 * RuleChoices. A browser change refreshes the profile list before the profile is looked up again.
 * Pattern checks put an error under the "Pattern" key, which feeds both isValid and patternError.
 */
#include "ui/models/observable_rule.h"

#include "ui/models/text.h"

namespace quenmarta::ui {

// Starts with the shared empty profile list, so profiles_ is never null and ProfileNames can
// always dereference it.
ObservableRule::ObservableRule(QObject* parent)
    : Model(parent), profiles_(RuleChoices::Empty()->ProfilesOf({})) {}

PatternEdit* ObservableRule::Editor() const {
  if (!editor_) {
    // Editor is a const getter; the cast lets it create and connect the editor once, with the
    // wrapper as its Qt parent.
    auto* self = const_cast<ObservableRule*>(this);
    editor_ = new PatternEdit(self);
    connect(editor_, &PatternEdit::editStarted, self, &ObservableRule::ResetEditor);
    connect(editor_, &PatternEdit::editApplied, self, &ObservableRule::ApplyEdit);
  }
  return editor_;
}

// Any change of errors, whichever property it concerns, re-notifies patternError so readers fetch
// it again.
void ObservableRule::OnErrorsChanged(const QString&) { emit patternErrorChanged(); }

ObservableRule* ObservableRule::From(RulePtr rule, QObject* parent) {
  // Empty choices have no browsers, so the browser index is -1 and haveBrowserChoices stays false
  // until SetChoices.
  return From(std::move(rule), RuleChoices::Empty(), parent);
}

ObservableRule* ObservableRule::From(RulePtr rule, const RuleChoicesPtr& choices, QObject* parent) {
  // Nothing listens yet: the fields are set directly, which is what the
  // setters would leave (the kind is still Glob while the pattern is set,
  // so no pattern error arises).
  auto* wrapper = new ObservableRule(parent);
  wrapper->id_ = rule->Id;
  wrapper->priority_ = rule->Priority;
  wrapper->pattern_ = ToQ(rule->Pattern);
  wrapper->pattern_type_ = rule->PatternType;
  wrapper->type_ = rule->Type;
  wrapper->browser_id_ = ToQ(rule->BrowserId.value_or(""));
  wrapper->profile_id_ = ToQ(rule->ProfileId.value_or(""));
  wrapper->rule_ = std::move(rule);
  wrapper->choices_ = choices;
  // Set directly, with no signal, for the same reason as the fields above.
  wrapper->have_browser_choices_ = !choices->browsers.empty();
  // Finds the browser index and its profile list from browser_id_, which also selects the profile.
  // An id absent from the choices gives index -1.
  wrapper->SelectBrowser();
  wrapper->SelectProfile();
  wrapper->Validate();
  return wrapper;
}

QString ObservableRule::PatternTypeName() const { return ToQ(pattern_type_.DisplayName); }

QString ObservableRule::TypeName() const { return ToQ(ToString(type_)); }

const QStringList& ObservableRule::TypeChoices() {
  static const QStringList names = {ToQ(ToString(RuleType::Url)), ToQ(ToString(RuleType::App))};
  return names;
}

QString ObservableRule::BrowserName() const {
  // -1 means no browser; the names list lines up with browsers by index.
  return browser_index_ >= 0 ? choices_->browser_names.at(browser_index_) : QString();
}

QString ObservableRule::ProfileName() const {
  return profile_index_ >= 0 ? profiles_->names.at(profile_index_) : QString();
}

QString ObservableRule::PatternError() const {
  // A reported error wins over the blank-pattern note.
  const auto errors = getErrors(QStringLiteral("Pattern"));
  if (!errors.isEmpty()) return errors.front();
  // A stored rule whose pattern was cleared matches no link (the card of a
  // rule being added shows its missing pattern by its confirm button).
  if (id_ != 0 && IsBlank(pattern_)) return QStringLiteral("An empty pattern matches no link");
  return {};
}

const QRegularExpression& ObservableRule::BadAsteriskRegex() {
  // A one-character lookbehind: in "a*b" the asterisk matches, while in ".*" and "\*" it does not.
  static const QRegularExpression regex(QStringLiteral(R"((?<![\.\\])\*)"));
  return regex;
}

// The record carries the id too: stores, moves and deletes work on copies
// of it.
void ObservableRule::SetId(int value) {
  if (id_ == value) return;
  id_ = value;
  rule_->Id = value;
  emit idChanged();
  // PatternError depends on the id when the pattern is blank. For example, a blank rule given id 3
  // when stored now shows the empty-pattern message.
  if (IsBlank(pattern_)) emit patternErrorChanged();
}

void ObservableRule::SetPriority(int value) {
  if (priority_ == value) return;
  priority_ = value;
  rule_->Priority = value;
  // No Validate, since validity does not depend on priority. isCatchAll shares this signal and
  // reads the record, which already holds the new value.
  emit priorityChanged();
  emit recordChanged();
}

void ObservableRule::SetPattern(const QString& value) {
  if (pattern_ == value) return;
  // Checks the new text against the current kind before it is stored.
  ValidatePattern(value);
  const bool was_blank = IsBlank(pattern_);
  pattern_ = value;
  rule_->Pattern = FromQ(value);
  Validate();
  emit patternChanged();
  // Going from blank to filled, or back, changes PatternError even with no reported error.
  if (was_blank != IsBlank(pattern_)) emit patternErrorChanged();
  emit recordChanged();
}

void ObservableRule::SetPatternType(const quenmarta::PatternType& value) {
  if (pattern_type_ == value) return;
  pattern_type_ = value;
  rule_->PatternType = value;
  // The pattern is not rechecked against the new kind here; ApplyEdit does that once both come
  // from the editor.
  Validate();
  emit patternTypeChanged();
  emit recordChanged();
}

void ObservableRule::SetPatternTypeName(const QString& name) {
  SetPatternType(quenmarta::PatternType::FromDisplayName(FromQ(name)));
}

void ObservableRule::SetType(RuleType value) {
  if (type_ == value) return;
  type_ = value;
  rule_->Type = value;
  emit typeChanged();
  emit recordChanged();
}

void ObservableRule::SetTypeName(const QString& name) {
  // Any other name is ignored and the type stays as it was.
  if (name == ToQ(ToString(RuleType::App))) {
    SetType(RuleType::App);
  } else if (name == ToQ(ToString(RuleType::Url))) {
    SetType(RuleType::Url);
  }
}

void ObservableRule::SetBrowserId(const QString& value) {
  if (browser_id_ == value) return;
  browser_id_ = value;
  // An empty value stores an empty string, whereas SetProfileId clears its optional.
  rule_->BrowserId = FromQ(value);
  SelectBrowser();
  // A profile belongs to one browser: keep it only when the new browser
  // has it.
  if (!profile_id_.isEmpty() && profiles_->IndexOf(profile_id_) < 0) SetProfileId({});
  // Clearing the profile above already emitted profileIdChanged and recordChanged, before this
  // method's own signals.
  Validate();
  emit browserIdChanged();
  emit recordChanged();
}

void ObservableRule::SetProfileId(const QString& value) {
  if (profile_id_ == value) return;
  profile_id_ = value;
  // An empty id clears the optional rather than storing an empty string.
  if (value.isEmpty()) {
    rule_->ProfileId.reset();
  } else {
    rule_->ProfileId = FromQ(value);
  }
  SelectProfile();
  Validate();
  emit profileIdChanged();
  emit recordChanged();
}

void ObservableRule::SetChoices(RuleChoicesPtr choices) {
  if (choices_ == choices) return;
  choices_ = std::move(choices);
  // The rule's ids stay; only the boxes' lists and indexes are redone.
  SetHaveBrowserChoices(!choices_->browsers.empty());
  emit browserChoicesChanged();
  // The index may stay while the names behind it changed.
  browser_index_ = -2;
  // -2 is never a lookup result, so SetBrowserIndex always emits browserChanged. For example, an
  // index 0 that now names another browser still refreshes browserName.
  SelectBrowser();
  // Set after SelectBrowser, which may already have reselected the profile, so profileChanged goes
  // out here too, even when the profile list is the same object.
  profile_index_ = -2;
  SelectProfile();
}

void ObservableRule::selectBrowserAt(int index) {
  // Valid indexes run from -1 to the last browser; anything else is ignored.
  if (index >= static_cast<int>(choices_->browsers.size()) || index < -1) return;
  if (index == browser_index_) return;
  // browser_ is set first so it already holds the choice when SetBrowserId's signals go out.
  if (index >= 0) browser_ = choices_->browsers[static_cast<std::size_t>(index)];
  SetBrowserId(index >= 0 ? choices_->browser_ids[static_cast<std::size_t>(index)] : QString());
  // SelectBrowser keeps the old browser_ when no index is found, so it is reset to Unknown here.
  // The index is also forced to -1, whatever the lookup of the empty id gave.
  if (index < 0) {
    browser_ = Browser::Unknown();
    SetBrowserIndex(-1);
  }
}

void ObservableRule::selectProfileAt(int index) {
  // Valid indexes run from -1 to the last profile of the current browser; anything else is
  // ignored.
  if (index >= static_cast<int>(profiles_->list.size()) || index < -1) return;
  if (index == profile_index_) return;
  if (index >= 0) profile_ = profiles_->list[static_cast<std::size_t>(index)];
  SetProfileId(index >= 0 ? profiles_->ids[static_cast<std::size_t>(index)] : QString());
  if (index < 0) {
    // SelectProfile leaves profile_ as it was for an empty id, so it is reset to None here.
    profile_ = Profile::None();
    SetProfileIndex(-1);
  }
}

bool ObservableRule::IsBadRegex(const QString& text) const {
  // Only Regex patterns are checked; a Glob "a*" passes.
  return pattern_type_ == quenmarta::PatternType::Regex &&
         BadAsteriskRegex().match(text).hasMatch();
}

void ObservableRule::ValidatePattern(const QString& text) {
  if (IsBadRegex(text)) {
    QString fixed = text;
    // Each bad asterisk gains a backslash, so "a*b" becomes "a\*b" in the suggestion.
    fixed.replace(BadAsteriskRegex(), QStringLiteral("\\*"));
    SetError(QStringLiteral("Pattern"),
             QStringLiteral("Invalid regex. Did you mean ") + fixed + QStringLiteral(" ?"));
  } else {
    ClearErrors(QStringLiteral("Pattern"));
  }
}

void ObservableRule::Validate() {
  // The profile is optional, but a blank browser id makes the rule invalid.
  SetIsValid(!HasErrors() && !IsBlank(pattern_) && !IsBlank(browser_id_));
}

void ObservableRule::SelectBrowser() {
  const int index = choices_->BrowserIndex(browser_id_);
  // An unknown id keeps the previous browser_ object while the index becomes -1.
  if (index >= 0) browser_ = choices_->browsers[static_cast<std::size_t>(index)];
  SetBrowserIndex(index);
  UpdateProfileChoices();
}

void ObservableRule::UpdateProfileChoices() {
  const auto& profiles = choices_->ProfilesOf(browser_id_);
  // Lists are compared as pointers. Each browser's list is one shared object, and browsers without
  // profiles share one empty list.
  if (profiles != profiles_) {
    profiles_ = profiles;
    // -2 makes SelectProfile emit profileChanged even if the index number is unchanged.
    profile_index_ = -2;
    emit profileChoicesChanged();
  }
  SetHaveProfileChoices(!profiles_->list.empty());
  SelectProfile();
}

void ObservableRule::SelectProfile() {
  // An empty id gives -1 without a lookup.
  const int index = profile_id_.isEmpty() ? -1 : profiles_->IndexOf(profile_id_);
  if (index >= 0) profile_ = profiles_->list[static_cast<std::size_t>(index)];
  SetProfileIndex(index);
}

void ObservableRule::SetBrowserIndex(int index) {
  if (browser_index_ == index) return;
  browser_index_ = index;
  emit browserChanged();
}

void ObservableRule::SetProfileIndex(int index) {
  if (profile_index_ == index) return;
  profile_index_ = index;
  emit profileChanged();
}

void ObservableRule::SetIsValid(bool value) {
  if (is_valid_ == value) return;
  is_valid_ = value;
  emit isValidChanged();
}

void ObservableRule::SetHaveBrowserChoices(bool value) {
  if (have_browser_choices_ == value) return;
  have_browser_choices_ = value;
  emit haveBrowserChoicesChanged();
}

void ObservableRule::SetHaveProfileChoices(bool value) {
  if (have_profile_choices_ == value) return;
  have_profile_choices_ = value;
  emit haveProfileChoicesChanged();
}

// The editor opens on the stored kind and text; it guesses a kind only
// from what the user types.
void ObservableRule::ResetEditor() { editor_->Load(rule_->PatternType, pattern_); }

void ObservableRule::ApplyEdit() {
  // SetPattern checks the text against the old kind, and SetPatternType then validates with that
  // result.
  SetPattern(editor_->UserText());
  SetPatternType(editor_->Type());
  // The text was checked against the kind it had before; the edit hands
  // over both, so the text is judged against its new kind.
  ValidatePattern(pattern_);
  // Validate runs again because the recheck may have added or cleared the error after
  // SetPatternType's Validate ran.
  Validate();
}

}  // namespace quenmarta::ui
