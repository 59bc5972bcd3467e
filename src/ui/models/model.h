#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QStringList>
#include <map>

namespace quenmarta::ui {

// Holds at most one error message per property and tells the views when
// they change. Also the base of the wrappers that store themselves: it
// raises `recordChanged` whenever the wrapped record was written.
class Model : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Wrappers are made by the view models")
  Q_PROPERTY(bool hasErrors READ HasErrors NOTIFY hasErrorsChanged FINAL)

 public:
  using QObject::QObject;

  bool HasErrors() const { return has_errors_; }
  // The property's one message; empty for an empty name or no error.
  Q_INVOKABLE QStringList getErrors(const QString& property) const;
  void SetError(const QString& property, const QString& message);
  void ClearErrors(const QString& property);

 signals:
  void hasErrorsChanged();
  void errorsChanged(const QString& property);
  // The wrapped record holds new values and should be stored.
  void recordChanged();

 protected:
  // Called before errorsChanged(property) is raised; a wrapper that shows
  // one property's error as a property of its own raises its NOTIFY here
  // (cheaper than a connection per wrapper).
  virtual void OnErrorsChanged(const QString& property) { Q_UNUSED(property) }

 private:
  void SetHasErrors(bool value);

  std::map<QString, QString> errors_;
  bool has_errors_ = false;
};

}  // namespace quenmarta::ui
