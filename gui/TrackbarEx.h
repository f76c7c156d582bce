// TTrackBarEx: Qt's slider with a selection range, a thumb that can be
// hidden, and a thumb length of its own.
#pragma once

#include <QSlider>

class QStyleOptionSlider;

class TTrackBarEx : public QSlider {
    Q_OBJECT
    Q_PROPERTY(bool FixedLength READ FixedLength WRITE SetFixedLength)
    Q_PROPERTY(bool SelEnabled READ SelEnabled WRITE SetSelEnabled)
    Q_PROPERTY(bool Thumb READ Thumb WRITE SetThumb)
    Q_PROPERTY(int ThumbSize READ ThumbSize WRITE SetThumbSize)
    Q_PROPERTY(int SelStart READ SelStart WRITE SetSelStart)
    Q_PROPERTY(int SelEnd READ SelEnd WRITE SetSelEnd)

public:
    explicit TTrackBarEx(QWidget* parent = nullptr);

    // The thumb always has a fixed length here; the property is kept so a
    // change is handled like that of the other three.
    bool FixedLength() const { return fixedLength_; }
    // The selection range SelStart..SelEnd is drawn exactly when true.
    bool SelEnabled() const { return selEnabled_; }
    // No thumb is drawn when false.
    bool Thumb() const { return thumb_; }
    // Length of the thumb along the channel, in pixels.
    int ThumbSize() const { return thumbSize_; }

    // Each setter: the same value changes nothing; a new value is stored and
    // the control's look is rebuilt.
    void SetFixedLength(bool value);
    void SetSelEnabled(bool value);
    void SetThumb(bool value);
    void SetThumbSize(int value);

    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }
    void SetSelStart(int value);
    void SetSelEnd(int value);

    // How often the look has been rebuilt since construction.
    int RebuildCount() const { return rebuildCount_; }

    // The thumb's rectangle as the style lays it out for the current state.
    QRect ThumbRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Rebuild();
    QStyleOptionSlider StyleOption() const;

    bool fixedLength_ = false;
    bool selEnabled_ = false;
    bool thumb_ = true;
    int thumbSize_ = 0;
    int selStart_ = 0;
    int selEnd_ = 0;
    int rebuildCount_ = 0;
};
