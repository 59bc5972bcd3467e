#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QStringList>

#include "domain/pattern_type.h"

namespace quenmarta::ui {

// The state of the pattern editor: open or closed, the kind chosen and the
// text typed. The owning wrapper loads it on `show` and takes its values on
// `apply`.
class PatternEdit : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Owned by a rule or filter")
  Q_PROPERTY(bool isEditing READ IsEditing NOTIFY isEditingChanged FINAL)
  Q_PROPERTY(QString patternType READ PatternTypeName WRITE SetPatternTypeName NOTIFY
                 patternTypeChanged FINAL)
  Q_PROPERTY(QString userText READ UserText WRITE SetUserText NOTIFY userTextChanged FINAL)
  Q_PROPERTY(QStringList patternTypes READ PatternTypes CONSTANT FINAL)

 public:
  explicit PatternEdit(QObject* parent = nullptr);

  bool IsEditing() const { return is_editing_; }
  const quenmarta::PatternType& Type() const { return pattern_type_; }
  QString PatternTypeName() const;
  const QString& UserText() const { return user_text_; }
  // The five kinds' display names, in the order the editor offers them.
  static const QStringList& PatternTypes();

  void SetPatternType(const quenmarta::PatternType& type);
  void SetPatternTypeName(const QString& name);
  // What the user types: guesses the kind from the text.
  void SetUserText(const QString& text);
  // Loads the editor without guessing: the stored kind and text.
  void Load(const quenmarta::PatternType& type, const QString& text);

  Q_INVOKABLE void show();
  Q_INVOKABLE void apply();
  Q_INVOKABLE void cancel();

  // Glob or Regex when the text looks like one; other guesses leave the
  // kind as it is.
  void GuessPatternType(const QString& text);

 signals:
  void isEditingChanged();
  void patternTypeChanged();
  void userTextChanged();
  void editStarted();
  void editApplied();

 private:
  void SetIsEditing(bool value);

  bool is_editing_ = false;
  quenmarta::PatternType pattern_type_ = quenmarta::PatternType::Contains;
  QString user_text_;
};

}  // namespace quenmarta::ui
