#include "TrackbarEx.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <algorithm>

namespace {

// Gives the thumb the trackbar's own length, for drawing and for hit tests.
// Styles ask for the length without naming the widget, so the style keeps
// its trackbar; it serves that one trackbar only.
class TrackBarStyle : public QProxyStyle {
public:
    explicit TrackBarStyle(const TTrackBarEx* trackBar) : trackBar_(trackBar) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_SliderLength) return trackBar_->ThumbSize();
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    const TTrackBarEx* trackBar_;
};

}  // namespace

TTrackBarEx::TTrackBarEx(QWidget* parent) : QSlider(parent) {
    auto* style = new TrackBarStyle(this);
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
    const QStyleOptionSlider option = StyleOption();

    // Groove, tick marks and thumb are drawn one by one, each from a fresh
    // painter state: a style may leave its pen behind after the groove, and
    // the ticks must not take its colour.
    const auto draw = [&](const QStyleOptionSlider& part) {
        painter.save();
        style()->drawComplexControl(QStyle::CC_Slider, &part, &painter, this);
        painter.restore();
    };
    QStyleOptionSlider groove = option;
    groove.subControls = QStyle::SC_SliderGroove;
    groove.activeSubControls = QStyle::SC_None;
    if (!thumb_) {
        // Some styles fill the groove up to the thumb; without a thumb the
        // groove must not show the position either.
        groove.sliderPosition = minimum();
        groove.sliderValue = minimum();
    }
    draw(groove);
    if (tickPosition() != QSlider::NoTicks) {
        QStyleOptionSlider ticks = option;
        ticks.subControls = QStyle::SC_SliderTickmarks;
        ticks.activeSubControls = QStyle::SC_None;
        draw(ticks);
    }

    if (selEnabled_ && selEnd_ > selStart_) {
        // From the centre of the thumb at SelStart to that of the thumb at
        // SelEnd, across the middle of the groove.
        const QRect channel = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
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
            range = QRect(first, channel.center().y() - 2, last - first + 1, 5);
        } else {
            const int first = std::min(from.center().y(), to.center().y());
            const int last = std::max(from.center().y(), to.center().y());
            range = QRect(channel.center().x() - 2, first, 5, last - first + 1);
        }
        painter.fillRect(range, palette().color(QPalette::Highlight));
    }

    if (thumb_) {
        // Pressed and hover states as the slider itself reports them.
        QStyleOptionSlider handle = option;
        handle.subControls = QStyle::SC_SliderHandle;
        draw(handle);
    }
}
