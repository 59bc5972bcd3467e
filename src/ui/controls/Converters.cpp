/*
 * Two QML converters that count only a QVariant holding a real bool true: one gives its radius
 * when any list entry is such a true, the other gives opacity 0 for it.
 */
#include "Converters.h"

namespace quenmarta::ui {

namespace {

bool isTrueBoolean(const QVariant& value) {
  return value.typeId() == QMetaType::Bool && value.toBool();
}

}  // namespace

AnyBooleanTrueToBlurEffectConverter::AnyBooleanTrueToBlurEffectConverter(QObject* parent)
    : QObject(parent) {}

double AnyBooleanTrueToBlurEffectConverter::convert(const QVariantList& values) const {
  for (const QVariant& value : values) {
    if (isTrueBoolean(value)) {
      return radius_;
    }
  }
  // An empty list, or one with no true, gives 0: no blur.
  return 0.0;
}

BoolToOpacityConverter::BoolToOpacityConverter(QObject* parent) : QObject(parent) {}

double BoolToOpacityConverter::convert(const QVariant& value) const {
  return isTrueBoolean(value) ? 0.0 : 1.0;
}

}  // namespace quenmarta::ui
