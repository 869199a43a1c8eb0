#include "ZKTrackBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QSignalBlocker>

#include <algorithm>
#include <limits>

namespace {

constexpr int ThumbLength = 15;

// The application's style with a thumb of ThumbLength pixels.
class TThumbStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_SliderLength)
            return ThumbLength;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

TZKTrackBar::TZKTrackBar(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::NoFocus);
    setTickPosition(QSlider::NoTicks);
    setMouseTracking(true);
    // The proxy builds its own instance of the application's style; the bar
    // owns it, and Qt keeps only a guarded pointer to a widget's style.
    auto* style = new TThumbStyle(QApplication::style()->name());
    style->setParent(this);
    setStyle(style);
    ShowModel();
}

void TZKTrackBar::SetMax(std::int64_t max)
{
    m_max = std::max<std::int64_t>(max, 0);
    m_shift = 0;
    while ((m_max >> m_shift) > std::numeric_limits<int>::max())
        ++m_shift;
    m_position = std::min(m_position, m_max);
    ShowModel();
}

void TZKTrackBar::SetPosition(std::int64_t position)
{
    m_position = std::clamp<std::int64_t>(position, 0, m_max);
    ShowModel();
}

void TZKTrackBar::SetFrequency(std::int64_t frequency)
{
    m_frequency = frequency;
    ShowModel();
}

int TZKTrackBar::ToSteps(std::int64_t bytes) const
{
    return static_cast<int>(std::clamp<std::int64_t>(bytes, 0, m_max) >> m_shift);
}

std::int64_t TZKTrackBar::ToBytes(int steps) const
{
    // The last step may stand for up to twice 2^shift bytes; its thumb place,
    // the right end, is the whole song.
    if (steps >= maximum())
        return m_max;
    return static_cast<std::int64_t>(std::max(steps, 0)) << m_shift;
}

void TZKTrackBar::ShowModel()
{
    // A model set by the program emits nothing.
    const QSignalBlocker blocker(this);
    m_showingModel = true;
    setRange(0, ToSteps(m_max));
    setValue(ToSteps(m_position));
    setPageStep(std::max(1, ToSteps(m_frequency)));
    m_showingModel = false;
}

void TZKTrackBar::sliderChange(SliderChange change)
{
    if (change == SliderValueChange && !m_showingModel)
        m_position = ToBytes(value());
    QSlider::sliderChange(change);
}

void TZKTrackBar::mousePressEvent(QMouseEvent* event)
{
    m_held |= event->button();
    m_lastPos = event->position().toPoint();
    emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
    QSlider::mousePressEvent(event);
    event->accept();
}

void TZKTrackBar::mouseMoveEvent(QMouseEvent* event)
{
    QSlider::mouseMoveEvent(event);
    m_lastPos = event->position().toPoint();
    emit MouseMove(event->buttons(), event->modifiers(), event->position().toPoint());
}

void TZKTrackBar::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    m_held &= ~event->button();
    m_lastPos = event->position().toPoint();
    emit MouseUp(event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void TZKTrackBar::changeEvent(QEvent* event)
{
    QSlider::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        ReleaseHeld();
}

void TZKTrackBar::hideEvent(QHideEvent* event)
{
    QSlider::hideEvent(event);
    ReleaseHeld();
}

void TZKTrackBar::ReleaseHeld()
{
    if (isSliderDown())
        setSliderDown(false);
    for (Qt::MouseButton button : { Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton, Qt::ForwardButton }) {
        if (m_held & button) {
            m_held &= ~button;
            emit MouseUp(button, Qt::NoModifier, m_lastPos);
        }
    }
    // Any other button still counted as down is let go of without a report.
    m_held = {};
}
