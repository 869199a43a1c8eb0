#pragma once
// The position bar: a horizontal slider that reports mouse presses, moves and
// releases to its owner, and doubles as the position model of the open song.
//
// The model
// ---------
// Max is the song's length in bytes, Position the byte position last shown and
// Frequency the seek step. All three are 64-bit, because a long song decodes to
// more than 2^31 bytes. The slider underneath counts in steps of 2^k bytes, k the
// smallest shift that brings Max within an int, so it is exact (one step a byte)
// up to 2^31 - 1 bytes. A position set by the program is kept exactly and shown at
// its step; a position the user picks with the mouse is the first byte of the
// step the thumb stands on, and Max at the right end.
//
// Mouse events
// ------------
// MouseDown goes out before the slider acts on the press, and MouseUp after it
// has acted on the release, so Position() is final when the owner seeks in its
// MouseUp handler. MouseMove goes out after the slider has followed the pointer,
// also when no button is down. Every button is reported; the owner picks the
// ones it wants. The bar keeps the presses and releases it reports, so none of
// them reaches the window behind it. A bar that is disabled or hidden while a
// button is down reports that button's release at once, where the pointer was
// last: it would get no release from Qt, and its owner must not wait for one.
#include <QSlider>

#include <cstdint>

class TZKTrackBar : public QSlider {
    Q_OBJECT
public:
    // Horizontal, 0 to 0, no tick marks, not a tab stop; the thumb is 15 pixels
    // long where the style lets a widget choose.
    explicit TZKTrackBar(QWidget* parent = nullptr);

    std::int64_t Max() const { return m_max; }
    // A negative maximum counts as 0. Position is clamped into 0..Max.
    void SetMax(std::int64_t max);
    std::int64_t Position() const { return m_position; }
    // Clamped into 0..Max. Moves the thumb without emitting any signal.
    void SetPosition(std::int64_t position);
    // The seek step, read by the owner; a click on the groove beside the thumb
    // moves the thumb by it where the style pages on that button. Tick marks are
    // never drawn.
    std::int64_t Frequency() const { return m_frequency; }
    void SetFrequency(std::int64_t frequency);

signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, const QPoint& pos);
    void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, const QPoint& pos);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, const QPoint& pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void sliderChange(SliderChange change) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int ToSteps(std::int64_t bytes) const;
    std::int64_t ToBytes(int steps) const;
    // Puts the model into the slider: range, value and page step.
    void ShowModel();
    // Reports the release of every button still down.
    void ReleaseHeld();

    std::int64_t m_max = 0;
    std::int64_t m_position = 0;
    std::int64_t m_frequency = 0;
    int m_shift = 0;
    // True while ShowModel moves the slider, so that the move is not taken for
    // the user's.
    bool m_showingModel = false;
    // The buttons reported down and not yet up, and where the pointer was last.
    Qt::MouseButtons m_held;
    QPoint m_lastPos;
};
