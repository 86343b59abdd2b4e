#pragma once

// Tells the screen reader a text without moving the keyboard focus. Qt 6.4 has no announcement or
// live-region interface, and Orca speaks a name change only of the object that has the focus; what
// it presents wherever the focus is, is a notification being shown (AT-SPI
// `object:state-changed:showing` of a `notification`). The announcer is a hidden status bar that
// holds a ring of notification objects: an announcement names the next one and reports it shown,
// and Orca speaks its name (without a role word: a status bar's notification). The reader reads
// the name when it handles the event, which on a loaded machine can be seconds later; the ring
// keeps each text in place that long, even for a stream that fails and recovers with every frame.

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <cstddef>

namespace skelda {

class Announcer : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    static constexpr std::size_t ringSize = 64;

    explicit Announcer(QQuickItem* parent = nullptr);

    // An empty text is not announced.
    Q_INVOKABLE void announce(const QString& text);

    void componentComplete() override;

    // The notification that carries the latest announcement (tests read its accessibility).
    QQuickItem* latestNotification() const { return ring_[latest_]; }

private:
    std::array<QQuickItem*, ringSize> ring_{};
    std::size_t latest_ = ringSize - 1;
};

} // namespace skelda
