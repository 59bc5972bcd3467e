#include "BlurredCopy.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace quenmarta::ui {

namespace {

// One box pass over a line of `count` pixels, from `in` (side by side) to
// `out` (spaced `stride` apart): each pixel becomes the mean of the
// 2 * half + 1 around it, the edge pixels standing in for those beyond the
// edge.
void BoxPass(const QRgb* in, QRgb* out, int count, int stride, int half) {
  const int width = 2 * half + 1;
  const auto at = [&](int i) { return in[std::clamp(i, 0, count - 1)]; };
  int sums[4] = {0, 0, 0, 0};
  for (int i = -half; i <= half; ++i) {
    const QRgb p = at(i);
    sums[0] += qAlpha(p);
    sums[1] += qRed(p);
    sums[2] += qGreen(p);
    sums[3] += qBlue(p);
  }
  for (int i = 0; i < count; ++i) {
    out[i * stride] = qRgba((sums[1] + half) / width, (sums[2] + half) / width,
                            (sums[3] + half) / width, (sums[0] + half) / width);
    const QRgb gone = at(i - half);
    const QRgb come = at(i + half + 1);
    sums[0] += qAlpha(come) - qAlpha(gone);
    sums[1] += qRed(come) - qRed(gone);
    sums[2] += qGreen(come) - qGreen(gone);
    sums[3] += qBlue(come) - qBlue(gone);
  }
}

}  // namespace

QImage BlurImage(const QImage& image, double radius) {
  QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int half = std::max(1, static_cast<int>(std::lround(radius / 2.0)));
  const int w = result.width();
  const int h = result.height();
  if (w == 0 || h == 0) return result;
  std::vector<QRgb> line(static_cast<size_t>(std::max(w, h)));
  auto* pixels = reinterpret_cast<QRgb*>(result.bits());
  const int stride = static_cast<int>(result.bytesPerLine() / sizeof(QRgb));
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      QRgb* row = pixels + static_cast<ptrdiff_t>(y) * stride;
      std::copy(row, row + w, line.begin());
      BoxPass(line.data(), row, w, 1, half);
    }
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) line[static_cast<size_t>(y)] = pixels[y * stride + x];
      BoxPass(line.data(), pixels + x, h, stride, half);
    }
  }
  return result;
}

BlurredCopy::BlurredCopy(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setOpaquePainting(true);
}

void BlurredCopy::setSource(QQuickItem* source) {
  if (source_ == source) return;
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  // The picture is taken again at the source's new size (the list of an
  // editor shrinks when the card of the item being added appears).
  if (source_) {
    connect(source_, &QQuickItem::widthChanged, this, &BlurredCopy::Refresh);
    connect(source_, &QQuickItem::heightChanged, this, &BlurredCopy::Refresh);
  }
  emit sourceChanged();
  Refresh();
}

void BlurredCopy::setRadius(double radius) {
  if (radius_ == radius) return;
  radius_ = radius;
  emit radiusChanged();
  Refresh();
}

void BlurredCopy::setFill(const QColor& fill) {
  if (fill_ == fill) return;
  fill_ = fill;
  emit fillChanged();
  update();
}

void BlurredCopy::SetReady(bool ready) {
  if (ready_ == ready) return;
  ready_ = ready;
  emit readyChanged();
}

void BlurredCopy::Refresh() {
  // An answer to an older grab is dropped.
  const int generation = ++generation_;
  grab_.reset();
  if (radius_ <= 0.0 || source_ == nullptr) {
    blurred_ = QImage();
    SetReady(false);
    update();
    return;
  }
  if (source_->width() < 1 || source_->height() < 1) return;
  grab_ = source_->grabToImage();
  if (!grab_) return;
  connect(grab_.data(), &QQuickItemGrabResult::ready, this, [this, generation] {
    if (generation != generation_ || !grab_) return;
    blurred_ = BlurImage(grab_->image(), radius_);
    grab_.reset();
    SetReady(true);
    update();
  });
}

void BlurredCopy::paint(QPainter* painter) {
  const QRectF area(0, 0, width(), height());
  painter->fillRect(area, fill_);
  if (!blurred_.isNull()) {
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(area, blurred_);
  }
}

}  // namespace quenmarta::ui
