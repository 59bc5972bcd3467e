/*
 * Declares the QML face of a filter: a read-only id and priority, a writable enabled flag, name,
 * pattern text, template and kind name, a derived isValid, and the constant editor object. Reads
 * come from the wrapper's fields, never from the record, so the setters must keep the two in step.
 */
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "domain/filter.h"
#include "ui/models/model.h"
#include "ui/models/pattern_edit.h"

namespace quenmarta::ui {

// A filter of the Filters tab, written through to its record.
class ObservableFilter : public quenmarta::ui::Model {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the view models")
  Q_PROPERTY(int id READ Id NOTIFY idChanged FINAL)
  Q_PROPERTY(int priority READ Priority NOTIFY priorityChanged FINAL)
  Q_PROPERTY(bool isEnabled READ IsEnabled WRITE SetIsEnabled NOTIFY isEnabledChanged FINAL)
  Q_PROPERTY(QString name READ Name WRITE SetName NOTIFY nameChanged FINAL)
  Q_PROPERTY(QString userText READ UserText WRITE SetUserText NOTIFY userTextChanged FINAL)
  Q_PROPERTY(QString template READ Template WRITE SetTemplate NOTIFY templateChanged FINAL)
  Q_PROPERTY(QString patternType READ PatternTypeName WRITE SetPatternTypeName NOTIFY
                 patternTypeChanged FINAL)
  Q_PROPERTY(bool isValid READ IsValid NOTIFY isValidChanged FINAL)
  Q_PROPERTY(quenmarta::ui::PatternEdit* editor READ Editor CONSTANT FINAL)

 public:
  // A bare wrapper over Filter::Default() with a fresh editor; From makes one filled from a
  // record.
  explicit ObservableFilter(QObject* parent = nullptr);

  static ObservableFilter* From(FilterPtr filter, QObject* parent = nullptr);

  int Id() const { return id_; }
  int Priority() const { return priority_; }
  bool IsEnabled() const { return is_enabled_; }
  const QString& Name() const { return name_; }
  const QString& UserText() const { return user_text_; }
  const QString& Template() const { return template_; }
  const quenmarta::PatternType& Type() const { return pattern_type_; }
  QString PatternTypeName() const;
  bool IsValid() const { return is_valid_; }
  PatternEdit* Editor() const { return editor_; }
  const FilterPtr& Filter() const { return filter_; }

  // Not reachable from QML; it neither revalidates nor emits recordChanged.
  void SetId(int value);
  // Called from C++ only, since the priority property has no writer.
  void SetPriority(int value);
  void SetIsEnabled(bool value);
  void SetName(const QString& value);
  void SetUserText(const QString& value);
  void SetTemplate(const QString& value);
  void SetPatternType(const quenmarta::PatternType& value);
  void SetPatternTypeName(const QString& name);

  void Validate();

 signals:
  void idChanged();
  void priorityChanged();
  void isEnabledChanged();
  void nameChanged();
  void userTextChanged();
  void templateChanged();
  void patternTypeChanged();
  void isValidChanged();

 private:
  void SetIsValid(bool value);
  void ResetEditor();
  void ApplyEdit();

  // Zero until a record's id is copied in.
  int id_ = 0;
  int priority_ = 0;
  bool is_enabled_ = false;
  QString name_;
  QString user_text_;
  QString template_;
  // Glob until From copies the record's kind.
  quenmarta::PatternType pattern_type_ = quenmarta::PatternType::Glob;
  // False until Validate runs; From always runs it.
  bool is_valid_ = false;
  FilterPtr filter_ = quenmarta::Filter::Default();
  // Made in the constructor with this object as its Qt parent, so it lives as long as the wrapper
  // and the editor property can be CONSTANT.
  PatternEdit* editor_;
};

}  // namespace quenmarta::ui
