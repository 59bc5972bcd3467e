#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QSharedPointer>
#include <QSize>
#include <QTimer>
#include <memory>

namespace quenmarta::ui {

// A blurred picture of `source`, drawn over `fill`, while `radius` is above
// 0. When the radius becomes positive the source is rendered once into a
// reduced picture (BlurReduction times smaller each way, 2.5 for radius 10:
// the blur leaves no detail a larger one would keep), which a worker thread
// blurs on the CPU, so the result is the same under the OpenGL and the software
// renderer and the main thread never waits for the blur. The picture is
// drawn stretched to this item's size. When the source changes size it is
// taken again only once its size has stayed put for kSettleMs; until then
// the last picture is stretched. Lay it over the source, at the source's
// size; the opaque fill hides the source. `ready` is true while a blurred
// picture is shown; `pictureSize` is the source's size when it was taken.
class BlurredCopy : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
  Q_PROPERTY(QColor fill READ fill WRITE setFill NOTIFY fillChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
  Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY pictureSizeChanged)

 public:
  explicit BlurredCopy(QQuickItem* parent = nullptr);
  ~BlurredCopy() override;

  QQuickItem* source() const { return source_; }
  void setSource(QQuickItem* source);
  double radius() const { return radius_; }
  void setRadius(double radius);
  const QColor& fill() const { return fill_; }
  void setFill(const QColor& fill);
  bool ready() const { return ready_; }
  QSize pictureSize() const { return picture_size_; }

  // How long the source's size must stay put before it is taken again.
  static constexpr int kSettleMs = 150;

 signals:
  void sourceChanged();
  void radiusChanged();
  void fillChanged();
  void readyChanged();
  void pictureSizeChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& now, const QRectF& before) override;

 private:
  // The worker's side: what it is given and what it hands back, under the
  // mutex; `owner` is cleared when this item goes.
  struct Handover;

  void Grab();
  void SourceResized();
  void Clear();
  void SetReady(bool ready);
  Q_INVOKABLE void TakeBlurred();

  QPointer<QQuickItem> source_;
  double radius_ = 0.0;
  QColor fill_ = Qt::transparent;
  bool ready_ = false;
  QImage blurred_;
  bool picture_changed_ = false;
  QSize picture_size_;
  QSharedPointer<QQuickItemGrabResult> grab_;
  QTimer settle_;
  int generation_ = 0;
  std::shared_ptr<Handover> handover_;
};

// `image` blurred with three box passes each way, which come close to a
// Gaussian blur of the given radius. Every channel is averaged alike, in
// premultiplied form, so no colour appears that the image did not hold.
QImage BlurImage(const QImage& image, double radius);

// How much smaller than the source the picture to blur with `radius` is
// taken: the blur at the reduced size, stretched back, looks as the full
// one does.
double BlurReduction(double radius);

}  // namespace quenmarta::ui
