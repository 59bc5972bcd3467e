/*
 * Declares the QML face of a rule: a writable pattern, pattern kind and rule type, read-only ids
 * and priority, and the derived browser and profile box state, validity, catch-all flag and
 * pattern error. The boxes are changed through selectBrowserAt and selectProfileAt rather than
 * property writes. A wrapper is normally made by From with a shared RuleChoices; SetChoices swaps
 * that set later without touching the rule's ids.
 */
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QRegularExpression>
#include <QStringList>

#include "domain/rule.h"
#include "ui/models/model.h"
#include "ui/models/pattern_edit.h"
#include "ui/models/rule_choices.h"

namespace quenmarta::ui {

// A rule of the Rules tab, written through to its record, with the browser
// and profile boxes' choices and a check of regular expressions that use a
// bare asterisk.
class ObservableRule : public quenmarta::ui::Model {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the view models")
  Q_PROPERTY(int id READ Id NOTIFY idChanged FINAL)
  Q_PROPERTY(int priority READ Priority NOTIFY priorityChanged FINAL)
  Q_PROPERTY(QString pattern READ Pattern WRITE SetPattern NOTIFY patternChanged FINAL)
  Q_PROPERTY(QString patternType READ PatternTypeName WRITE SetPatternTypeName NOTIFY
                 patternTypeChanged FINAL)
  Q_PROPERTY(QString type READ TypeName WRITE SetTypeName NOTIFY typeChanged FINAL)
  Q_PROPERTY(QStringList typeChoices READ TypeChoices CONSTANT FINAL)
  Q_PROPERTY(QString browserId READ BrowserId NOTIFY browserIdChanged FINAL)
  Q_PROPERTY(QString profileId READ ProfileId NOTIFY profileIdChanged FINAL)
  Q_PROPERTY(QStringList browserNames READ BrowserNames NOTIFY browserChoicesChanged FINAL)
  Q_PROPERTY(int browserIndex READ BrowserIndex NOTIFY browserChanged FINAL)
  Q_PROPERTY(QString browserName READ BrowserName NOTIFY browserChanged FINAL)
  Q_PROPERTY(QStringList profileNames READ ProfileNames NOTIFY profileChoicesChanged FINAL)
  Q_PROPERTY(int profileIndex READ ProfileIndex NOTIFY profileChanged FINAL)
  Q_PROPERTY(QString profileName READ ProfileName NOTIFY profileChanged FINAL)
  Q_PROPERTY(bool haveBrowserChoices READ HaveBrowserChoices NOTIFY haveBrowserChoicesChanged FINAL)
  Q_PROPERTY(bool haveProfileChoices READ HaveProfileChoices NOTIFY haveProfileChoicesChanged FINAL)
  Q_PROPERTY(bool isValid READ IsValid NOTIFY isValidChanged FINAL)
  Q_PROPERTY(bool isCatchAll READ IsCatchAll NOTIFY priorityChanged FINAL)
  Q_PROPERTY(QString patternError READ PatternError NOTIFY patternErrorChanged FINAL)
  Q_PROPERTY(quenmarta::ui::PatternEdit* editor READ Editor CONSTANT FINAL)

 public:
  // A bare wrapper over Rule::Default() with empty choices.
  explicit ObservableRule(QObject* parent = nullptr);

  // A wrapper of `rule`, which is not written to; never starts with an
  // error.
  static ObservableRule* From(RulePtr rule, QObject* parent = nullptr);
  // A wrapper of `rule` with these choices.
  static ObservableRule* From(RulePtr rule, const RuleChoicesPtr& choices,
                              QObject* parent = nullptr);

  int Id() const { return id_; }
  int Priority() const { return priority_; }
  const QString& Pattern() const { return pattern_; }
  // Type is the pattern kind, while Kind is the rule type shown by the type property.
  const quenmarta::PatternType& Type() const { return pattern_type_; }
  QString PatternTypeName() const;
  RuleType Kind() const { return type_; }
  QString TypeName() const;
  // Url then App; SetTypeName accepts exactly these two names.
  static const QStringList& TypeChoices();
  const QString& BrowserId() const { return browser_id_; }
  const QString& ProfileId() const { return profile_id_; }
  // Indexes into this list match BrowserIndex and selectBrowserAt.
  const QStringList& BrowserNames() const { return choices_->browser_names; }
  int BrowserIndex() const { return browser_index_; }
  QString BrowserName() const;
  // Names of the current browser's profiles; empty when that browser has none or is unknown.
  const QStringList& ProfileNames() const { return profiles_->names; }
  int ProfileIndex() const { return profile_index_; }
  QString ProfileName() const;
  bool HaveBrowserChoices() const { return have_browser_choices_; }
  bool HaveProfileChoices() const { return have_profile_choices_; }
  bool IsValid() const { return is_valid_; }
  // Read from the record, and notified by priorityChanged.
  bool IsCatchAll() const { return rule_->IsCatchAll(); }
  QString PatternError() const;
  // Made on first use: most listed rules never open their editor.
  PatternEdit* Editor() const;
  const RulePtr& Rule() const { return rule_; }
  const BrowserPtr& Browser() const { return browser_; }
  const ProfilePtr& Profile() const { return profile_; }
  const RuleChoicesPtr& Choices() const { return choices_; }

  // Not reachable from QML, since id and priority have no property writers.
  void SetId(int value);
  void SetPriority(int value);
  void SetPattern(const QString& value);
  void SetPatternType(const quenmarta::PatternType& value);
  void SetPatternTypeName(const QString& name);
  void SetType(RuleType value);
  void SetTypeName(const QString& name);
  // C++ only; QML picks a browser by index instead.
  void SetBrowserId(const QString& value);
  void SetProfileId(const QString& value);
  // New choices for the browser and profile boxes; keeps the rule's ids.
  void SetChoices(RuleChoicesPtr choices);

  // The browser at `index` of browserNames, none for -1.
  Q_INVOKABLE void selectBrowserAt(int index);
  // The profile at `index` of profileNames, none for -1.
  Q_INVOKABLE void selectProfileAt(int index);

  // An asterisk not right after a full stop or a backslash, in a Regex.
  bool IsBadRegex(const QString& text) const;
  // Works from the current errors, pattern and browser id, and sets isValid.
  void Validate();

  // The expression behind the bad-asterisk check.
  static const QRegularExpression& BadAsteriskRegex();

 signals:
  void idChanged();
  void priorityChanged();
  void patternChanged();
  void patternTypeChanged();
  void typeChanged();
  void browserIdChanged();
  void profileIdChanged();
  void browserChoicesChanged();
  void browserChanged();
  void profileChoicesChanged();
  void profileChanged();
  void haveBrowserChoicesChanged();
  void haveProfileChoicesChanged();
  void isValidChanged();
  void patternErrorChanged();

 protected:
  void OnErrorsChanged(const QString& property) override;

 private:
  void ValidatePattern(const QString& text);
  void SelectBrowser();
  void UpdateProfileChoices();
  void SelectProfile();
  void SetBrowserIndex(int index);
  void SetProfileIndex(int index);
  void SetIsValid(bool value);
  void SetHaveBrowserChoices(bool value);
  void SetHaveProfileChoices(bool value);
  void ResetEditor();
  void ApplyEdit();

  // Zero for a rule not yet stored; PatternError reports a blank pattern only for non-zero ids.
  int id_ = 0;
  int priority_ = 0;
  QString pattern_;
  quenmarta::PatternType pattern_type_ = quenmarta::PatternType::Glob;
  RuleType type_ = RuleType::Url;
  QString browser_id_;
  QString profile_id_;
  // Shared and read only; SetChoices replaces it as a whole.
  RuleChoicesPtr choices_ = RuleChoices::Empty();
  // The profiles of the browser in browser_id_; never null.
  std::shared_ptr<const RuleChoices::Profiles> profiles_;
  // -1 for none; -2 only briefly, to force the next change signal.
  int browser_index_ = -1;
  int profile_index_ = -1;
  // Keeps the last found browser while the id is unknown, and becomes Unknown after choosing none.
  BrowserPtr browser_ = Browser::Unknown();
  ProfilePtr profile_ = Profile::None();
  // Mirrors whether choices_ lists any browser.
  bool have_browser_choices_ = false;
  // Mirrors whether profiles_ lists any profile.
  bool have_profile_choices_ = false;
  bool is_valid_ = false;
  RulePtr rule_ = quenmarta::Rule::Default();
  // Null until Editor first runs; mutable so the const getter can set it.
  mutable PatternEdit* editor_ = nullptr;
};

}  // namespace quenmarta::ui
