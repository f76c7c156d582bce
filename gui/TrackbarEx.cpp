#include "TrackbarEx.h"

#include <algorithm>

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>

namespace {

// Gives the thumb the trackbar's own length, for drawing and for hit tests.
class TrackBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_SliderLength) {
            if (const auto* trackBar = qobject_cast<const TTrackBarEx*>(widget)) {
                return trackBar->ThumbSize();
            }
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

TTrackBarEx::TTrackBarEx(QWidget* parent) : QSlider(parent) {
    auto* style = new TrackBarStyle();
    style->setParent(this);
    setStyle(style);
    thumb_ = true;
    SetThumbSize(20);
    // Construction is not a rebuild: the look is made once, when first shown.
    rebuildCount_ = 0;
}

void TTrackBarEx::SetFixedLength(bool value) {
    if (value == fixedLength_) return;
    fixedLength_ = value;
    Rebuild();
}

void TTrackBarEx::SetSelEnabled(bool value) {
    if (value == selEnabled_) return;
    selEnabled_ = value;
    Rebuild();
}

void TTrackBarEx::SetThumb(bool value) {
    if (value == thumb_) return;
    thumb_ = value;
    Rebuild();
}

void TTrackBarEx::SetThumbSize(int value) {
    if (value == thumbSize_) return;
    thumbSize_ = value;
    Rebuild();
}

void TTrackBarEx::SetSelStart(int value) {
    if (value == selStart_) return;
    selStart_ = value;
    update();
}

void TTrackBarEx::SetSelEnd(int value) {
    if (value == selEnd_) return;
    selEnd_ = value;
    update();
}

void TTrackBarEx::Rebuild() {
    ++rebuildCount_;
    updateGeometry();
    update();
}

QStyleOptionSlider TTrackBarEx::StyleOption() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return option;
}

QRect TTrackBarEx::ThumbRect() const {
    const QStyleOptionSlider option = StyleOption();
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void TTrackBarEx::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider option = StyleOption();

    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    option.activeSubControls = QStyle::SC_None;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    if (selEnabled_ && selEnd_ > selStart_) {
        // From the centre of the thumb at SelStart to that of the thumb at
        // SelEnd, across the middle of the groove.
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const auto thumbAt = [&](int value) {
            QStyleOptionSlider at = option;
            at.sliderPosition = std::clamp(value, minimum(), maximum());
            at.sliderValue = at.sliderPosition;
            return style()->subControlRect(QStyle::CC_Slider, &at, QStyle::SC_SliderHandle, this);
        };
        const QRect from = thumbAt(selStart_);
        const QRect to = thumbAt(selEnd_);
        QRect range;
        if (orientation() == Qt::Horizontal) {
            const int first = std::min(from.center().x(), to.center().x());
            const int last = std::max(from.center().x(), to.center().x());
            range = QRect(first, groove.center().y() - 2, last - first + 1, 5);
        } else {
            const int first = std::min(from.center().y(), to.center().y());
            const int last = std::max(from.center().y(), to.center().y());
            range = QRect(groove.center().x() - 2, first, 5, last - first + 1);
        }
        painter.fillRect(range, palette().color(QPalette::Highlight));
    }

    if (thumb_) {
        option.subControls = QStyle::SC_SliderHandle;
        if (isSliderDown()) option.activeSubControls = QStyle::SC_SliderHandle;
        style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    }
}
