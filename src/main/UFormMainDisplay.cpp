// The display: the panel with the times, the mode and the option labels, the level
// meter, the position bar, and the two timers that keep them moving.
#include "UFormMain.h"

#include "Bass.h"
#include "DisplayColours.h"
#include "Gauges.h"
#include "PlayDisplay.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QWheelEvent>

namespace {

// The panel's fonts are the desktop's sans-serif at fixed pixel heights, so the
// panel looks the same at any screen resolution.
QFont panelFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The mode label's place on the panel: one line between the two times.
constexpr QRect kModePlace(53, 8, 88, 13);

} // namespace

void TFormMain::CreateDisplay()
{
    PnlDisplay = new QFrame(this);
    PnlDisplay->setGeometry(8, 8, 196, 44);
    PnlDisplay->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PnlDisplay->setLineWidth(1);
    PnlDisplay->setAutoFillBackground(true);
    QPalette panel = PnlDisplay->palette();
    panel.setColor(QPalette::Window, kDisplayBack);
    panel.setColor(QPalette::WindowText, kLime);
    PnlDisplay->setPalette(panel);

    struct Design {
        QLabel** label;
        const char* text;
        QRect place;
        int pixelSize;
        bool bold;
        Qt::Alignment align;
        QColor color;
        bool clickable;
    };
    const Design labels[] = {
        { &txtElasped, "00:00", { 5, 4, 46, 19 }, 16, true, Qt::AlignLeft, kLime, true },
        { &txtDuration, "00:00", { 145, 4, 46, 19 }, 16, true, Qt::AlignRight, kLime, false },
        { &txtMode, "", kModePlace, 11, true, Qt::AlignHCenter, kModeRed, false },
        { &txtMute, "Mute", { 5, 27, 24, 13 }, 11, false, Qt::AlignLeft, kGreen, true },
        { &txtLoop, "Loop", { 52, 27, 23, 13 }, 11, false, Qt::AlignLeft, kGreen, true },
        { &txtShuffle, "Shuffle", { 93, 27, 34, 13 }, 11, false, Qt::AlignLeft, kGreen, true },
        { &txtAutoPlay, "Auto Play", { 144, 27, 46, 13 }, 11, false, Qt::AlignRight, kGreen, true },
    };
    for (const Design& d : labels) {
        auto* label = new QLabel(PnlDisplay);
        label->setGeometry(d.place);
        label->setFont(panelFont(d.pixelSize, d.bold));
        label->setAlignment(d.align | Qt::AlignTop);
        SetFontColor(label, d.color);
        if (d.clickable)
            label->setCursor(Qt::PointingHandCursor);
        *d.label = label;
        SetLabelText(label, QString::fromLatin1(d.text));
    }

    // The level meter: the left channel's highlight grows from the middle to the
    // left (Gauge1 is fed 128 minus the level, with its colours swapped), the right
    // channel's from the middle to the right.
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor buttonFace = palette().color(QPalette::Button);
    Gauge1 = new TGauge(this);
    Gauge1->setGeometry(8, 53, 96, 9);
    Gauge1->SetBackColor(highlight);
    Gauge1->SetForeColor(buttonFace);
    Gauge2 = new TGauge(this);
    Gauge2->setGeometry(108, 53, 96, 9);
    Gauge2->SetBackColor(buttonFace);
    Gauge2->SetForeColor(highlight);
    for (TGauge* gauge : { Gauge1, Gauge2 }) {
        gauge->SetMinValue(0);
        gauge->SetMaxValue(128);
        gauge->SetShowText(false);
    }
    Gauge1->SetProgress(128);

    PnlTrackBar = new QFrame(this);
    PnlTrackBar->setGeometry(8, 102, 196, 26);
    // A lowered outer and a raised inner bevel: an etched frame.
    PnlTrackBar->setFrameStyle(QFrame::Box | QFrame::Sunken);
    PnlTrackBar->setLineWidth(1);
    PnlTrackBar->setMidLineWidth(0);
    ZKTrackBar1 = new TZKTrackBar(PnlTrackBar);
    ZKTrackBar1->setGeometry(2, 2, 192, 22);
    connect(ZKTrackBar1, &TZKTrackBar::MouseDown, this,
        [this](Qt::MouseButton button) { Guarded([this, button] { ZKTrackBar1MouseDown(button); }); });
    connect(ZKTrackBar1, &TZKTrackBar::MouseUp, this,
        [this](Qt::MouseButton button) { Guarded([this, button] { ZKTrackBar1MouseUp(button); }); });

    TmrCaption = new QTimer(this);
    TmrCaption->setInterval(500);
    connect(TmrCaption, &QTimer::timeout, this, [this] { Guarded([this] { TmrCaptionTimer(); }); });
    TmrVU = new QTimer(this);
    TmrVU->setInterval(10);
    TmrVU->setTimerType(Qt::PreciseTimer);
    connect(TmrVU, &QTimer::timeout, this, [this] { Guarded([this] { TmrVUTimer(); }); });
    TmrVolume = new QTimer(this);
    TmrVolume->setSingleShot(true);
    TmrVolume->setInterval(1000);
    connect(TmrVolume, &QTimer::timeout, this, [this] { SetLabelText(txtMode, m_modeUnderVolume); });
}

bool TFormMain::SetLabelText(QLabel* label, const QString& text)
{
    if (label->text() == text)
        return false;
    label->setText(text);
    // The mode label keeps its width; the others grow to their text, the way a
    // label sized to its text does, and never shrink below their design width.
    if (label == txtMode) {
        // A text wider than the room between the two times goes on two lines,
        // centred on the label's own line, above the option labels.
        const bool twoLines = label->fontMetrics().horizontalAdvance(text) > kModePlace.width();
        label->setWordWrap(twoLines);
        label->setGeometry(
            twoLines ? kModePlace.adjusted(0, -kModePlace.height() / 2 - 1, 0, kModePlace.height() / 2) : kModePlace);
        return true;
    }
    const int needed = label->fontMetrics().horizontalAdvance(text) + 1;
    if (needed <= label->width())
        return true;
    QRect place = label->geometry();
    if (label->alignment() & Qt::AlignRight)
        place.setLeft(place.right() + 1 - needed);
    else
        place.setWidth(needed);
    label->setGeometry(place);
    return true;
}

// ---- the caption tick ------------------------------------------------------

namespace {

// Marks a tick as running for as long as it runs, also when it ends by an exception.
class TickMark {
public:
    explicit TickMark(bool& running)
        : m_running(running)
    {
        m_running = true;
    }
    ~TickMark() { m_running = false; }
    TickMark(const TickMark&) = delete;
    TickMark& operator=(const TickMark&) = delete;

private:
    bool& m_running;
};

} // namespace

void TFormMain::TmrCaptionTimer()
{
    if (m_captionTickRunning)
        return;
    const TickMark mark(m_captionTickRunning);

    // Playing or paused, the caption scrolls; stopped, it shows the song unscrolled.
    // On Linux the task bar shows the window's own caption, so there is nothing
    // else to keep in step with it.
    if (Player.Playing() > 0)
        ScrollCaption();
    else if (const QString song = SongText(); !song.isEmpty())
        setWindowTitle(AppTitle + QStringLiteral(" - [") + song + QStringLiteral(" ]"));
    else
        setWindowTitle(AppTitle);

    // While the thumb is held the display shows its place.
    if (ThumbHeld)
        Player.MoveThumb(ZKTrackBar1->Position());
    // The seam, a lost output device, the place and the end of the song.
    Player.Tick();
}

void TFormMain::ShowPlace(std::int64_t position)
{
    const std::int64_t shown = ActInvElasped->isChecked() ? ZKTrackBar1->Max() - position : position;
    // Painted at once, but only when it shows something new: a stopped player then
    // costs the display nothing twice a second.
    if (SetLabelText(txtElasped, QString::fromStdString(TimeText(Player.StreamSeconds(shown)))))
        txtElasped->repaint();
    ZKTrackBar1->SetPosition(position);
}

void TFormMain::ScrollCaption()
{
    setWindowTitle(
        QString::fromStdU32String(::ScrollCaption(windowTitle().toStdU32String(), AppTitle.toStdU32String())));
}

// ---- the mode label and the volume ------------------------------------------

void TFormMain::ShowMode(const QString& text)
{
    // Whatever the display has to tell now (a new song's mode, a step of the
    // countdown, a song closed) wins over the volume's echo, and what the label
    // showed before the volume is no longer worth showing again.
    TmrVolume->stop();
    SetLabelText(txtMode, text);
}

void TFormMain::ShowVolume(int percent)
{
    if (!TmrVolume->isActive())
        m_modeUnderVolume = txtMode->text();
    SetLabelText(txtMode, QStringLiteral("Volume %1%").arg(percent));
    TmrVolume->start();
}

void TFormMain::DisplayWheel(const QWheelEvent& event)
{
    // Turning the wheel, not the way the desktop scrolls: a wheel set to scroll
    // "naturally" reports its turns the other way round.
    const int delta = event.inverted() ? -event.angleDelta().y() : event.angleDelta().y();
    // A turn back forgets the part of a notch turned the other way.
    if ((m_wheelRest > 0 && delta < 0) || (m_wheelRest < 0 && delta > 0))
        m_wheelRest = 0;
    m_wheelRest += delta;
    const int steps = m_wheelRest / 120;
    m_wheelRest %= 120;
    if (steps == 0)
        return;
    const int before = Player.Volume();
    Player.StepVolume(steps);
    // At either end nothing changes; the label still says where the volume stands.
    if (Player.Volume() == before)
        ShowVolume(before);
}

void TFormMain::InvElaspedChanged()
{
    TmrCaptionTimer();
    ActLoopUpdate();
}

// ---- the level tick --------------------------------------------------------

void TFormMain::TmrVUTimer()
{
    if (m_vuTickRunning)
        return;
    const TickMark mark(m_vuTickRunning);
    // The output has moved on to the queued song: the display follows at once.
    Player.LevelTick();
    // One call for each gauge: the left channel's level from the first answer, the
    // right channel's from the second.
    Gauge1->SetProgress(128 - static_cast<int>(BASS_ChannelGetLevel(Player.StreamHandle()) & 0xFFFF));
    Gauge2->SetProgress(static_cast<int>(BASS_ChannelGetLevel(Player.StreamHandle()) >> 16));
}
