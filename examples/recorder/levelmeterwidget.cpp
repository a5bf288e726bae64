// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#include "levelmeterwidget.h"

#include <QAudioBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// Shows peak, RMS, hold and clip state for each channel. Buffers go into the meter as they arrive;
// a 50 ms timer takes the gathered result into look, latches clips and asks for a repaint, so
// painting works from look and the latches and not from audio data. start() begins with a fresh
// meter and cleared latches, resume() only restarts the timer, and stop() lets the bars fall to
// the floor. The latches must have one entry for each channel in look.
constexpr qreal floorDb = -60.0;
constexpr int barHeight = 18;
constexpr int spacing = 6;

// Where a level sits on the bar, 0 (floor and below) to 1 (full scale).
qreal position(qreal level)
{
    // Written as a negated test so that NaN also lands on the floor, along with zero and negative
    // levels.
    if (!(level > 0.0))
        return 0.0;
    // Linear in decibels: -30 dB gives (-30 + 60) / 60 = 0.5, the middle of the bar.
    return qBound(0.0, (LevelMeter::decibels(level) - floorDb) / -floorDb, 1.0);
}

QString dbText(qreal db)
{
    // Infinity of either sign is shown as -inf.
    if (std::isinf(db))
        return QStringLiteral("-inf");
    return QString::number(db, 'f', 1);
}

} // namespace

LevelMeterWidget::LevelMeterWidget(QWidget *parent)
    : QWidget(parent)
    , looks(new QTimer(this))
{
    setAccessibleName(tr("Level meter"));
    setToolTip(tr("Peak and RMS level per channel in dBFS; click to reset the clip indicators"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    looks->setInterval(50);
    connect(looks, &QTimer::timeout, this, &LevelMeterWidget::takeLook);
    // Two silent channels until the first recording, so the meter has its shape from the start.
    look.peaks = look.rms = look.holds = QVector<qreal>(2, 0.0);
    look.clipped = clipLatched = QVector<bool>(2, false);
    describe();
}

qreal LevelMeterWidget::peakDb(int channel) const
{
    // value() gives 0 for a channel out of range, where at() would assert.
    return LevelMeter::decibels(look.peaks.value(channel));
}

qreal LevelMeterWidget::rmsDb(int channel) const
{
    return LevelMeter::decibels(look.rms.value(channel));
}

bool LevelMeterWidget::clipped(int channel) const
{
    return clipLatched.value(channel);
}

QSize LevelMeterWidget::sizeHint() const
{
    return QSize(480, minimumSizeHint().height());
}

QSize LevelMeterWidget::minimumSizeHint() const
{
    const int rows = qMax(1, channelCount());
    const int scale = fontMetrics().height();
    // One row per channel plus a text line for the scale: two channels with a 16-pixel font need 2
    // * (18 + 6) + 16 = 64. It has to agree with the layout in paintEvent().
    return QSize(320, rows * (qMax(barHeight, fontMetrics().height()) + spacing) + scale);
}

void LevelMeterWidget::addBuffer(const QAudioBuffer &buffer)
{
    meter.add(buffer);
}

void LevelMeterWidget::start()
{
    // A fresh meter keeps levels gathered earlier out of the first look.
    meter = LevelMeter();
    clipLatched.fill(false);
    looks->start();
}

void LevelMeterWidget::resume()
{
    looks->start();
}

void LevelMeterWidget::stop()
{
    looks->stop();
    // A last look collects the blocks added since the last tick, so a clip among them is still
    // latched. The levels are zeroed only afterwards, and the clip indicators stay lit.
    takeLook();
    look.peaks.fill(0.0);
    look.rms.fill(0.0);
    look.holds.fill(0.0);
    describe();
    update();
}

void LevelMeterWidget::resetClips()
{
    clipLatched.fill(false);
    describe();
    update();
}

void LevelMeterWidget::setChannelCount(int channels)
{
    channels = qMax(1, channels);
    // An unchanged count returns early and keeps the levels and latches shown.
    if (channels == channelCount())
        return;
    meter = LevelMeter();
    look.peaks = look.rms = look.holds = QVector<qreal>(channels, 0.0);
    look.clipped = clipLatched = QVector<bool>(channels, false);
    // The size hint depends on the number of channels, so the layout has to ask for it again.
    updateGeometry();
    describe();
    update();
}

void LevelMeterWidget::takeLook()
{
    const LevelMeter::Look next = meter.take();
    // Before the first block of a recording the meter knows no channel count yet: keep the
    // bars as they are.
    if (next.peaks.isEmpty())
        return;
    // Compared before look is overwritten, as the old size is lost after that.
    const bool reshaped = next.peaks.size() != look.peaks.size();
    look = next;
    // Resized before the loop below, which indexes the latches by the channels of the new look.
    if (clipLatched.size() != look.clipped.size())
        clipLatched = QVector<bool>(look.clipped.size(), false);
    for (int c = 0; c < look.clipped.size(); ++c)
        clipLatched[c] = clipLatched[c] || look.clipped[c];
    if (reshaped)
        updateGeometry();
    describe();
    update();
}

void LevelMeterWidget::describe()
{
    QStringList channels;
    for (int c = 0; c < channelCount(); ++c)
        channels << tr("channel %1: peak %2 dBFS, RMS %3 dBFS%4")
                        .arg(c + 1)
                        .arg(dbText(peakDb(c)), dbText(rmsDb(c)),
                             clipped(c) ? tr(", clipped") : QString());
    setAccessibleDescription(channels.join(QStringLiteral("; ")));
}

void LevelMeterWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        resetClips();
}

void LevelMeterWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int rowHeight = qMax(barHeight, metrics.height());
    const int label = metrics.horizontalAdvance(QStringLiteral("8 "));
    // Measured on a long sample text, so the bar does not change width as the readings change.
    const int text = metrics.horizontalAdvance(QStringLiteral("-88.8 / -88.8 dBFS "));
    const int clip = metrics.horizontalAdvance(QStringLiteral(" CLIP "));
    const int barLeft = label;
    const int barWidth = qMax(40, width() - label - text - clip - 2 * spacing);
    const QPalette pal = palette();

    for (int c = 0; c < channelCount(); ++c) {
        const int top = c * (rowHeight + spacing);
        const QRect bar(barLeft, top + (rowHeight - barHeight) / 2, barWidth, barHeight);
        painter.setPen(pal.color(QPalette::WindowText));
        painter.drawText(QRect(0, top, label, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::number(c + 1));
        painter.fillRect(bar, pal.color(QPalette::Base));

        const qreal peak = position(look.peaks.value(c));
        const qreal rms = position(look.rms.value(c));
        const qreal hold = position(look.holds.value(c));
        // Green up to -12 dBFS, amber to -3, red above: the usual reading of a meter.
        const auto colourAt = [](qreal at) {
            // The inverse of position(): 0.9 gives -60 * 0.1 = -6 dB, which is amber.
            const qreal db = floorDb * (1.0 - at);
            return db > -3.0 ? QColor(0xd0, 0x30, 0x30)
                : db > -12.0 ? QColor(0xe0, 0xa0, 0x20)
                             : QColor(0x30, 0xa0, 0x40);
        };
        QRect peakRect = bar;
        peakRect.setWidth(int(std::lround(peak * bar.width())));
        // The lighter peak bar goes first; the RMS bar is painted over it and leaves the stretch
        // beyond its own end visible.
        painter.fillRect(peakRect, colourAt(peak).lighter(150));
        QRect rmsRect = bar;
        rmsRect.setWidth(int(std::lround(rms * bar.width())));
        painter.fillRect(rmsRect, colourAt(rms));
        if (hold > 0) {
            // Two pixels are held back for the marker's own width: on a 200-pixel bar at full
            // scale it covers offsets 198 and 199, still inside.
            const int x = bar.left() + int(std::lround(hold * (bar.width() - 2)));
            painter.fillRect(QRect(x, bar.top(), 2, bar.height()), pal.color(QPalette::Text));
        }
        painter.setPen(pal.color(QPalette::Mid));
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so both
        // are reduced to keep it on the bar.
        painter.drawRect(bar.adjusted(0, 0, -1, -1));

        painter.setPen(pal.color(QPalette::WindowText));
        painter.drawText(QRect(bar.right() + spacing, top, text, rowHeight),
                         Qt::AlignVCenter | Qt::AlignRight,
                         QStringLiteral("%1 / %2 dBFS").arg(dbText(peakDb(c)), dbText(rmsDb(c))));
        const QRect clipRect(bar.right() + 2 * spacing + text, top + (rowHeight - barHeight) / 2,
                             clip, barHeight);
        painter.fillRect(clipRect,
                         clipped(c) ? QColor(0xd0, 0x20, 0x20) : pal.color(QPalette::Button));
        painter.setPen(clipped(c) ? QColor(Qt::white) : pal.color(QPalette::Mid));
        painter.drawText(clipRect, Qt::AlignCenter, tr("CLIP"));
    }

    // The scale under the bars: every 10 dB.
    const int scaleTop = channelCount() * (rowHeight + spacing);
    painter.setPen(pal.color(QPalette::Mid));
    for (int db = int(floorDb); db <= 0; db += 10) {
        // The same linear scale as position(): with a 201-pixel bar, -30 falls at 0.5 * 200 = 100
        // pixels from its left edge.
        const int x = barLeft + int(std::lround((db - floorDb) / -floorDb * (barWidth - 1)));
        const QString mark = QString::number(db);
        const int w = metrics.horizontalAdvance(mark);
        // Each number is centred under its mark, but is moved where needed to stay between the
        // widget's left edge and the bar's right end, as the 0 is.
        const int left = qBound(0, x - w / 2, barLeft + barWidth - w);
        painter.drawText(QRect(left, scaleTop, w, metrics.height()), Qt::AlignCenter, mark);
    }
}
