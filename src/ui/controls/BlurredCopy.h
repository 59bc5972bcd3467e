#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickPaintedItem>
#include <QSharedPointer>

namespace quenmarta::ui {

// A blurred picture of `source`, drawn over `fill`, while `radius` is above
// 0. When the radius becomes positive the source is rendered once at its
// own size (text as sharp as on screen) and blurred on the CPU, so the
// result is the same under the OpenGL and the software renderer, and free
// of the coloured fringes that glyphs rendered straight into a small
// texture bring. Lay it over the source, at the source's size; the opaque
// fill hides the source. `ready` is true while a blurred picture is shown.
class BlurredCopy : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
  Q_PROPERTY(QColor fill READ fill WRITE setFill NOTIFY fillChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

 public:
  explicit BlurredCopy(QQuickItem* parent = nullptr);

  QQuickItem* source() const { return source_; }
  void setSource(QQuickItem* source);
  double radius() const { return radius_; }
  void setRadius(double radius);
  const QColor& fill() const { return fill_; }
  void setFill(const QColor& fill);
  bool ready() const { return ready_; }

  void paint(QPainter* painter) override;

 signals:
  void sourceChanged();
  void radiusChanged();
  void fillChanged();
  void readyChanged();

 private:
  void Refresh();
  void SetReady(bool ready);

  QPointer<QQuickItem> source_;
  double radius_ = 0.0;
  QColor fill_ = Qt::transparent;
  bool ready_ = false;
  QImage blurred_;
  QSharedPointer<QQuickItemGrabResult> grab_;
  int generation_ = 0;
};

// `image` blurred with three box passes each way, which come close to a
// Gaussian blur of the given radius. Every channel is averaged alike, in
// premultiplied form, so no colour appears that the image did not hold.
QImage BlurImage(const QImage& image, double radius);

}  // namespace quenmarta::ui
