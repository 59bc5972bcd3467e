#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "domain/browser.h"

namespace quenmarta::ui {

// An app of the Apps tab: a browser record with observable, validated
// fields written through to the record.
class ObservableBrowser : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the view models")
  Q_PROPERTY(QString id READ Id NOTIFY idChanged FINAL)
  Q_PROPERTY(
      QString cosmeticName READ CosmeticName WRITE SetCosmeticName NOTIFY cosmeticNameChanged FINAL)
  Q_PROPERTY(QString command READ Command WRITE SetCommand NOTIFY commandChanged FINAL)
  Q_PROPERTY(QString type READ TypeName NOTIFY typeChanged FINAL)
  Q_PROPERTY(bool isValid READ IsValid NOTIFY isValidChanged FINAL)
  Q_PROPERTY(bool canSetCommand READ CanSetCommand NOTIFY canSetCommandChanged FINAL)

 public:
  explicit ObservableBrowser(QObject* parent = nullptr);

  // A wrapper of `browser`; the record is not written to.
  static ObservableBrowser* From(BrowserPtr browser, QObject* parent = nullptr);

  const QString& Id() const { return id_; }
  const QString& CosmeticName() const { return cosmetic_name_; }
  const QString& Command() const { return command_; }
  BrowserType Type() const { return type_; }
  QString TypeName() const;
  bool IsValid() const { return is_valid_; }
  bool CanSetCommand() const { return can_set_command_; }
  const BrowserPtr& Browser() const { return browser_; }

  void SetCosmeticName(const QString& value);
  // While CanSetCommand is false only the wrapper's text changes.
  void SetCommand(const QString& value);
  void SetType(BrowserType value);
  void SetCanSetCommand(bool value);

  void Validate();

 signals:
  void idChanged();
  void cosmeticNameChanged();
  void commandChanged();
  void typeChanged();
  void isValidChanged();
  void canSetCommandChanged();
  void recordChanged();

 private:
  void SetIsValid(bool value);
  void SetIdFromRecord();

  QString id_;
  QString cosmetic_name_;
  QString command_;
  BrowserType type_ = BrowserType::Unknown;
  bool is_valid_ = false;
  bool can_set_command_ = true;
  BrowserPtr browser_ = Browser::Unknown();
};

}  // namespace quenmarta::ui
