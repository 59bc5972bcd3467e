#include "ui/views/view_locator.h"

#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantMap>

#include "ui/viewmodels/view_model_base.h"

namespace quenmarta::ui {

ViewLocator::ViewLocator(QQmlEngine& engine, Registry registry)
    : engine_(engine), registry_(std::move(registry)) {}

std::unique_ptr<QQuickItem> ViewLocator::Build(QObject* data) const {
  if (data == nullptr) return nullptr;
  if (auto found = registry_.constFind(data->metaObject()); found != registry_.constEnd()) {
    return found.value()(data);
  }
  QQmlComponent component(&engine_,
                          QUrl(QStringLiteral("qrc:/qt/qml/Quenmarta/Views/MissingView.qml")));
  std::unique_ptr<QObject> created(component.createWithInitialProperties(
      QVariantMap{{QStringLiteral("text"), MissingViewText(*data)}}));
  auto* item = qobject_cast<QQuickItem*>(created.get());
  if (item == nullptr) return nullptr;
  created.release();
  return std::unique_ptr<QQuickItem>(item);
}

bool ViewLocator::Match(const QObject* data) {
  return qobject_cast<const ViewModelBase*>(data) != nullptr;
}

QString ViewLocator::MissingViewText(const QObject& data) {
  QString name = QString::fromLatin1(data.metaObject()->className());
  if (const auto colons = name.lastIndexOf(QLatin1String("::")); colons >= 0) {
    name = name.mid(colons + 2);
  }
  return QStringLiteral("View for ") + name + QStringLiteral(" wasn\u2019t registered");
}

}  // namespace quenmarta::ui
