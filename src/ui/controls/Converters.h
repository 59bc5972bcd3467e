#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QVariant>
#include <QVariantList>

namespace quenmarta::ui {

// Blurs the list of an editor while any of its flags is set. `convert` gives
// the blur radius to apply, or 0 for no blur. Only a real boolean true counts:
// a number, a text reading "true" or null never does.
class AnyBooleanTrueToBlurEffectConverter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double radius READ radius CONSTANT)

 public:
  explicit AnyBooleanTrueToBlurEffectConverter(QObject* parent = nullptr);

  [[nodiscard]] double radius() const { return radius_; }
  Q_INVOKABLE double convert(const QVariantList& values) const;

 private:
  double radius_ = 10.0;
};

// Fades the selection buttons while an item is being added: 0 for a boolean
// true, 1 for anything else. One way only.
class BoolToOpacityConverter : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit BoolToOpacityConverter(QObject* parent = nullptr);

  Q_INVOKABLE double convert(const QVariant& value) const;
};

}  // namespace quenmarta::ui
