#include "BlurredCopy.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "application/tasks.h"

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

double BlurReduction(double radius) { return std::max(1.0, radius / 4.0); }

struct BlurredCopy::Handover {
  std::mutex mutex;
  BlurredCopy* owner = nullptr;
  // The generation whose picture is wanted; older work is dropped.
  int wanted = 0;
  // Given by the main thread.
  QImage input;
  int input_generation = 0;
  double input_radius = 0.0;
  QSize input_size;
  // Handed back by the worker.
  QImage result;
  int result_generation = 0;
  QSize result_size;

  // On a worker thread.
  void Blur() {
    QImage image;
    int generation = 0;
    double radius = 0.0;
    QSize size;
    {
      std::lock_guard lock(mutex);
      // A later grab may have replaced the picture, and its own work takes it.
      if (input.isNull()) return;
      image = std::move(input);
      input = QImage();
      generation = input_generation;
      radius = input_radius;
      size = input_size;
    }
    QImage blurred = BlurImage(image, radius);
    std::lock_guard lock(mutex);
    if (owner == nullptr || generation != wanted) return;
    result = std::move(blurred);
    result_generation = generation;
    result_size = size;
    // Under the lock: the owner is alive until it has cleared `owner`, and
    // the event posted to it goes with it.
    QMetaObject::invokeMethod(owner, "TakeBlurred", Qt::QueuedConnection);
  }
};

BlurredCopy::BlurredCopy(QQuickItem* parent)
    : QQuickItem(parent), handover_(std::make_shared<Handover>()) {
  setFlag(ItemHasContents);
  handover_->owner = this;
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &BlurredCopy::Grab);
}

BlurredCopy::~BlurredCopy() {
  std::lock_guard lock(handover_->mutex);
  handover_->owner = nullptr;
}

void BlurredCopy::setSource(QQuickItem* source) {
  if (source_ == source) return;
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  // The picture is taken again at the source's new size (the list of an
  // editor shrinks when the card of the item being added appears), once
  // the size has settled.
  if (source_) {
    connect(source_, &QQuickItem::widthChanged, this, &BlurredCopy::SourceResized);
    connect(source_, &QQuickItem::heightChanged, this, &BlurredCopy::SourceResized);
  }
  emit sourceChanged();
  if (radius_ > 0.0 && source_ != nullptr) {
    Grab();
  } else {
    Clear();
  }
}

void BlurredCopy::setRadius(double radius) {
  if (radius_ == radius) return;
  radius_ = radius;
  emit radiusChanged();
  if (radius_ > 0.0 && source_ != nullptr) {
    Grab();
  } else {
    Clear();
  }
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

void BlurredCopy::SourceResized() {
  // Until the size settles the last picture is stretched.
  if (radius_ > 0.0) settle_.start();
}

void BlurredCopy::Clear() {
  settle_.stop();
  grab_.reset();
  const int generation = ++generation_;
  {
    std::lock_guard lock(handover_->mutex);
    handover_->wanted = generation;
    handover_->input = QImage();
    handover_->result = QImage();
  }
  blurred_ = QImage();
  picture_changed_ = true;
  if (picture_size_ != QSize()) {
    picture_size_ = QSize();
    emit pictureSizeChanged();
  }
  SetReady(false);
  update();
}

void BlurredCopy::Grab() {
  settle_.stop();
  // An answer to an older grab is dropped.
  const int generation = ++generation_;
  grab_.reset();
  {
    std::lock_guard lock(handover_->mutex);
    handover_->wanted = generation;
  }
  if (radius_ <= 0.0 || source_ == nullptr) return;
  const QSizeF size = source_->size();
  if (size.width() < 1 || size.height() < 1) return;
  const double reduction = BlurReduction(radius_);
  const QSize target(std::max(1, static_cast<int>(std::ceil(size.width() / reduction))),
                     std::max(1, static_cast<int>(std::ceil(size.height() / reduction))));
  grab_ = source_->grabToImage(target);
  if (!grab_) return;
  const QSize taken = size.toSize();
  const double radius = radius_ / reduction;
  connect(grab_.data(), &QQuickItemGrabResult::ready, this, [this, generation, taken, radius] {
    if (generation != generation_ || !grab_) return;
    {
      std::lock_guard lock(handover_->mutex);
      handover_->input = grab_->image();
      handover_->input_generation = generation;
      handover_->input_radius = radius;
      handover_->input_size = taken;
    }
    grab_.reset();
    // The program's worker pool, whose queue is guarded by a lock of its own.
    Tasks::Post([handover = handover_] { handover->Blur(); });
  });
}

void BlurredCopy::TakeBlurred() {
  QImage image;
  QSize size;
  {
    std::lock_guard lock(handover_->mutex);
    if (handover_->result_generation != generation_ || handover_->result.isNull()) return;
    image = std::move(handover_->result);
    handover_->result = QImage();
    size = handover_->result_size;
  }
  blurred_ = std::move(image);
  picture_changed_ = true;
  if (picture_size_ != size) {
    picture_size_ = size;
    emit pictureSizeChanged();
  }
  SetReady(true);
  update();
}

void BlurredCopy::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  update();
}

namespace {

// The fill, and over it the picture stretched (by the GPU's linear
// filtering, or the software renderer's smooth scaling). Both nodes are
// made at once and kept; the picture's texture is replaced.
class PictureNode final : public QSGNode {
 public:
  explicit PictureNode(QQuickWindow& window) : window_(window) {
    back = window.createRectangleNode();
    appendChildNode(back);
    picture = window.createImageNode();
    picture->setFiltering(QSGTexture::Linear);
    Show(QImage());
    appendChildNode(picture);
  }
  ~PictureNode() override { delete texture_; }

  // `image`, or nothing when it is null (a node always has a texture).
  void Show(const QImage& image) {
    shown = !image.isNull();
    QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
    none.fill(Qt::transparent);
    QSGTexture* replacement = window_.createTextureFromImage(shown ? image : none);
    picture->setTexture(replacement);
    picture->setSourceRect(QRectF(QPointF(0, 0), replacement->textureSize()));
    delete texture_;
    texture_ = replacement;
  }

  QSGRectangleNode* back = nullptr;
  QSGImageNode* picture = nullptr;
  bool shown = false;

 private:
  QQuickWindow& window_;
  QSGTexture* texture_ = nullptr;
};

}  // namespace

QSGNode* BlurredCopy::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<PictureNode*>(old);
  if (node == nullptr) node = new PictureNode(*window());
  node->back->setRect(boundingRect());
  node->back->setColor(fill_);
  if (picture_changed_) {
    picture_changed_ = false;
    node->Show(blurred_);
  }
  node->picture->setRect(node->shown ? boundingRect() : QRectF());
  return node;
}

}  // namespace quenmarta::ui
