#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quenmarta::ui {

// The base of the window's view models.
class ViewModelBase : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by the composition")
 public:
  using QObject::QObject;
};

// Marker interfaces: the keys under which the compositions build them.
class IMainViewModel {
 public:
  virtual ~IMainViewModel() = default;
};
class ISettingsViewModel {
 public:
  virtual ~ISettingsViewModel() = default;
};
class IRuleViewModel {
 public:
  virtual ~IRuleViewModel() = default;
};
class IFilterViewModel {
 public:
  virtual ~IFilterViewModel() = default;
};
class IBrowserPrefViewModel {
 public:
  virtual ~IBrowserPrefViewModel() = default;
};

}  // namespace quenmarta::ui
