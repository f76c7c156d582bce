// TTrackBarEx: its four properties, what writing them rebuilds, and what the
// control draws for them, checked on images of the control itself.
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include "TrackbarEx.h"

namespace {

QImage Grab(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle holding every pixel in which the two images differ;
// empty when they are alike.
QRect Difference(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Set up as the window's compression trackbar: vertical, 0 at the top and 20
// at the bottom, a tick every 5 steps on both sides.
void ConfigureLikeTheWindow(TTrackBarEx& trackBar) {
    trackBar.setOrientation(Qt::Vertical);
    trackBar.setInvertedAppearance(true);
    trackBar.setInvertedControls(true);
    trackBar.setRange(0, 20);
    trackBar.setValue(0);
    trackBar.setPageStep(5);
    trackBar.setSingleStep(1);
    trackBar.setTickInterval(5);
    trackBar.setTickPosition(QSlider::TicksBothSides);
    trackBar.setFixedSize(41, 126);
}

void ConfigureHorizontal(TTrackBarEx& trackBar);

void Configure(TTrackBarEx& trackBar, bool vertical) {
    if (vertical) {
        ConfigureLikeTheWindow(trackBar);
    } else {
        ConfigureHorizontal(trackBar);
    }
}

// Both orientations, for the tests that draw the thumb or the range.
void AddOrientations() {
    QTest::addColumn<bool>("vertical");
    QTest::newRow("vertical") << true;
    QTest::newRow("horizontal") << false;
}

void ConfigureHorizontal(TTrackBarEx& trackBar) {
    trackBar.setOrientation(Qt::Horizontal);
    trackBar.setRange(0, 20);
    trackBar.setFixedSize(200, 30);
}

int LengthAlongChannel(const TTrackBarEx& trackBar, const QRect& rect) {
    return trackBar.orientation() == Qt::Horizontal ? rect.width() : rect.height();
}

}  // namespace

class TrackBarExTest : public QObject {
    Q_OBJECT

private slots:
    void constructionValues() {
        TTrackBarEx trackBar;
        QCOMPARE(trackBar.Thumb(), true);
        QCOMPARE(trackBar.ThumbSize(), 20);
        QCOMPARE(trackBar.FixedLength(), false);
        QCOMPARE(trackBar.SelEnabled(), false);
        QCOMPARE(trackBar.SelStart(), 0);
        QCOMPARE(trackBar.SelEnd(), 0);
        QCOMPARE(trackBar.RebuildCount(), 0);
        // The same values through the published properties.
        QCOMPARE(trackBar.property("Thumb").toBool(), true);
        QCOMPARE(trackBar.property("ThumbSize").toInt(), 20);
        QCOMPARE(trackBar.property("FixedLength").toBool(), false);
        QCOMPARE(trackBar.property("SelEnabled").toBool(), false);
    }

    void writingRebuildsOnlyOnChange_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<QVariant>("changed");
        QTest::newRow("FixedLength") << QByteArray("FixedLength") << QVariant(false) << QVariant(true);
        QTest::newRow("SelEnabled") << QByteArray("SelEnabled") << QVariant(false) << QVariant(true);
        QTest::newRow("Thumb") << QByteArray("Thumb") << QVariant(true) << QVariant(false);
        QTest::newRow("ThumbSize") << QByteArray("ThumbSize") << QVariant(20) << QVariant(30);
    }

    void writingRebuildsOnlyOnChange() {
        QFETCH(QByteArray, name);
        QFETCH(QVariant, initial);
        QFETCH(QVariant, changed);
        TTrackBarEx trackBar;
        ConfigureLikeTheWindow(trackBar);
        trackBar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&trackBar));

        QVERIFY(trackBar.setProperty(name.constData(), initial));
        QCOMPARE(trackBar.RebuildCount(), 0);
        QVERIFY(trackBar.setProperty(name.constData(), changed));
        QCOMPARE(trackBar.property(name.constData()), changed);
        QCOMPARE(trackBar.RebuildCount(), 1);
        QVERIFY(trackBar.setProperty(name.constData(), changed));
        QCOMPARE(trackBar.RebuildCount(), 1);
        QVERIFY(trackBar.setProperty(name.constData(), initial));
        QCOMPARE(trackBar.property(name.constData()), initial);
        QCOMPARE(trackBar.RebuildCount(), 2);
        // The base's own settings survive a rebuild.
        QCOMPARE(trackBar.maximum(), 20);
        QCOMPARE(trackBar.tickPosition(), QSlider::TicksBothSides);
    }

    void thumbSizeIsTheThumbsLength_data() { AddOrientations(); }

    void thumbSizeIsTheThumbsLength() {
        QFETCH(bool, vertical);
        TTrackBarEx trackBar;
        Configure(trackBar, vertical);
        trackBar.setValue(10);
        trackBar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&trackBar));
        QCOMPARE(LengthAlongChannel(trackBar, trackBar.ThumbRect()), 20);

        trackBar.SetThumbSize(30);
        QCOMPARE(LengthAlongChannel(trackBar, trackBar.ThumbRect()), 30);

        // What is drawn: the thumb covers no more than its rectangle, and
        // most of it along the channel. At the minimum the groove looks the
        // same with and without a thumb, so the thumb alone differs.
        trackBar.setValue(0);
        const QImage withThumb = Grab(trackBar);
        trackBar.SetThumb(false);
        const QRect drawn = Difference(withThumb, Grab(trackBar));
        QVERIFY(!drawn.isEmpty());
        QVERIFY2(trackBar.ThumbRect().adjusted(-1, -1, 1, 1).contains(drawn),
                 qPrintable(QStringLiteral("thumb drawn at %1,%2 %3x%4 outside %5,%6 %7x%8")
                                .arg(drawn.x())
                                .arg(drawn.y())
                                .arg(drawn.width())
                                .arg(drawn.height())
                                .arg(trackBar.ThumbRect().x())
                                .arg(trackBar.ThumbRect().y())
                                .arg(trackBar.ThumbRect().width())
                                .arg(trackBar.ThumbRect().height())));
        QVERIFY2(LengthAlongChannel(trackBar, drawn) >= 28,
                 qPrintable(QStringLiteral("thumb drawn %1 pixels long").arg(LengthAlongChannel(trackBar, drawn))));
    }

    void thumbIsGrabbedOverItsWholeLength() {
        TTrackBarEx trackBar;
        ConfigureLikeTheWindow(trackBar);
        trackBar.SetThumbSize(30);
        trackBar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&trackBar));

        // Near the thumb's lower end, beyond what a default-length thumb
        // would cover: the press takes the thumb instead of paging.
        const QRect thumb = trackBar.ThumbRect();
        const QPoint grip(thumb.center().x(), thumb.bottom() - 2);
        QTest::mousePress(&trackBar, Qt::LeftButton, Qt::NoModifier, grip);
        QVERIFY(trackBar.isSliderDown());
        QTest::mouseMove(&trackBar, QPoint(grip.x(), trackBar.height() - 1));
        QTest::mouseRelease(&trackBar, Qt::LeftButton, Qt::NoModifier, QPoint(grip.x(), trackBar.height() - 1));
        QCOMPARE(trackBar.value(), 20);
    }

    void noThumbWhenThumbIsFalse() {
        TTrackBarEx trackBar;
        ConfigureLikeTheWindow(trackBar);
        trackBar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&trackBar));

        const QImage thumbAtTop = Grab(trackBar);
        trackBar.setValue(20);
        const QImage thumbAtBottom = Grab(trackBar);
        QVERIFY(thumbAtTop != thumbAtBottom);

        trackBar.SetThumb(false);
        const QImage bareAtBottom = Grab(trackBar);
        trackBar.setValue(0);
        const QImage bareAtTop = Grab(trackBar);
        // Nothing on the control shows the position any more.
        QCOMPARE(bareAtTop, bareAtBottom);
        // The thumb alone is gone; groove and ticks stay.
        QVERIFY(trackBar.ThumbRect().adjusted(-1, -1, 1, 1).contains(Difference(thumbAtTop, bareAtTop)));

        trackBar.SetThumb(true);
        QCOMPARE(Grab(trackBar), thumbAtTop);
    }

    void selectionRangeOnlyWhenSelEnabled_data() { AddOrientations(); }

    void selectionRangeOnlyWhenSelEnabled() {
        QFETCH(bool, vertical);
        TTrackBarEx trackBar;
        Configure(trackBar, vertical);
        trackBar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&trackBar));
        const QImage plain = Grab(trackBar);

        // A range asked for while SelEnabled is false is not drawn.
        trackBar.SetSelStart(5);
        trackBar.SetSelEnd(15);
        QCOMPARE(Grab(trackBar), plain);

        trackBar.SetSelEnabled(true);
        const QRect drawn = Difference(plain, Grab(trackBar));
        QVERIFY(!drawn.isEmpty());
        // It runs from the thumb's centre at 5 to its centre at 15.
        trackBar.setValue(5);
        const QPoint start = trackBar.ThumbRect().center();
        trackBar.setValue(15);
        const QPoint end = trackBar.ThumbRect().center();
        trackBar.setValue(0);
        if (vertical) {
            QCOMPARE(drawn.top(), start.y());
            QCOMPARE(drawn.bottom(), end.y());
        } else {
            QCOMPARE(drawn.left(), start.x());
            QCOMPARE(drawn.right(), end.x());
        }

        trackBar.SetSelEnabled(false);
        QCOMPARE(Grab(trackBar), plain);
    }

    void fixedLengthLeavesTheLookAlone() {
        TTrackBarEx trackBar;
        ConfigureLikeTheWindow(trackBar);
        trackBar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&trackBar));
        const QImage before = Grab(trackBar);
        trackBar.SetFixedLength(true);
        QCOMPARE(Grab(trackBar), before);
        QCOMPARE(LengthAlongChannel(trackBar, trackBar.ThumbRect()), 20);
        trackBar.SetFixedLength(false);
        QCOMPARE(Grab(trackBar), before);
    }

    void windowsCompressionTrackBar() {
        TTrackBarEx trackBar;
        ConfigureLikeTheWindow(trackBar);
        trackBar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&trackBar));

        // 0 at the top, 20 at the bottom, the thumb 20 pixels long.
        const QRect top = trackBar.ThumbRect();
        QCOMPARE(top.height(), 20);
        trackBar.setValue(20);
        const QRect bottom = trackBar.ThumbRect();
        QCOMPARE(bottom.height(), 20);
        QVERIFY(top.top() < trackBar.height() / 4);
        QVERIFY(bottom.bottom() > trackBar.height() * 3 / 4);
        trackBar.setValue(0);

        // Ticks on both sides of the thumb: taking them away changes pixels
        // left and right of it.
        const QImage withTicks = Grab(trackBar);
        trackBar.setTickPosition(QSlider::NoTicks);
        const QImage withoutTicks = Grab(trackBar);
        trackBar.setTickPosition(QSlider::TicksBothSides);
        int leftRows = 0;
        int rightRows = 0;
        for (int y = 0; y < withTicks.height(); ++y) {
            bool left = false;
            bool right = false;
            for (int x = 0; x < withTicks.width(); ++x) {
                if (withTicks.pixel(x, y) == withoutTicks.pixel(x, y)) continue;
                if (x < top.left()) left = true;
                if (x > top.right()) right = true;
            }
            leftRows += left;
            rightRows += right;
        }
        QVERIFY(leftRows > 0);
        QVERIFY(rightRows > 0);

        // No selection range as configured.
        QCOMPARE(trackBar.SelEnabled(), false);

        // Arrow keys move by 1, page keys by 5, Down and Page Down towards 20.
        QSignalSpy changes(&trackBar, &QSlider::valueChanged);
        trackBar.setFocus();
        QTest::keyClick(&trackBar, Qt::Key_Down);
        QCOMPARE(trackBar.value(), 1);
        QTest::keyClick(&trackBar, Qt::Key_PageDown);
        QCOMPARE(trackBar.value(), 6);
        QTest::keyClick(&trackBar, Qt::Key_Up);
        QCOMPARE(trackBar.value(), 5);
        QTest::keyClick(&trackBar, Qt::Key_PageUp);
        QCOMPARE(trackBar.value(), 0);
        QCOMPARE(changes.count(), 4);
    }
};

QTEST_MAIN(TrackBarExTest)
#include "trackbar_test.moc"
