/*
 * Puts a QObject between the bound inputs and the free functions that derive evidence wording and
 * colours. A write goes through a setter, which fires one shared signal if the value differs;
 * bindings then read the outputs again, and each read computes from the inputs stored at that
 * moment. While several inputs are being updated one after another, a reader can therefore see a
 * new value beside an older one.
 */
#pragma once

// EvidencePresentation for QML: bind the four inputs to the model and read the outputs, which
// are derived again on every change of any input, e.g.
//   EvidencePresenter { id: evidence; connectionState: model.connectionState; frame: model.frame
//                       statusMessage: model.statusMessage; transportActive: model.transportActive }

#include "app/model/ConnectionState.h"
#include "app/model/FrameValue.h"
#include "app/presentation/EvidencePresentation.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace skelda {

class EvidencePresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(skelda::ConnectionState connectionState READ connectionState WRITE setConnectionState NOTIFY
                   inputsChanged)
    Q_PROPERTY(skelda::FrameValue frame READ frame WRITE setFrame NOTIFY inputsChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY inputsChanged)
    Q_PROPERTY(bool transportActive READ transportActive WRITE setTransportActive NOTIFY inputsChanged)

    Q_PROPERTY(skelda::EvidencePresentation presentation READ presentation NOTIFY inputsChanged)
    Q_PROPERTY(QString label READ label NOTIFY inputsChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY inputsChanged)
    Q_PROPERTY(QColor color READ color NOTIFY inputsChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY inputsChanged)
    Q_PROPERTY(QColor streamColor READ streamColor NOTIFY inputsChanged)
    Q_PROPERTY(QString evidenceLevelText READ evidenceLevelText NOTIFY inputsChanged)

public:
    using QObject::QObject;

    ConnectionState connectionState() const { return state_; }
    void setConnectionState(ConnectionState state);
    FrameValue frame() const { return frame_; }
    void setFrame(const FrameValue& frame);
    QString statusMessage() const { return statusMessage_; }
    void setStatusMessage(const QString& message);
    bool transportActive() const { return transportActive_; }
    void setTransportActive(bool active);

    EvidencePresentation presentation() const;
    // Each of these four getters derives the whole presentation and keeps one member, so reading
    // all four derives it four times.
    QString label() const { return presentation().label; }
    QString detail() const { return presentation().detail; }
    QColor color() const { return presentation().color; }
    QString icon() const { return presentation().icon; }
    QColor streamColor() const;
    QString evidenceLevelText() const;

signals:
    // NOTIFY signal of every property here, so one changed input makes bindings on all the outputs
    // read again.
    void inputsChanged();

private:
    // Writing a value equal to the starting one, such as disconnected, signals nothing.
    ConnectionState state_ = ConnectionState::disconnected;
    FrameValue frame_;
    QString statusMessage_;
    bool transportActive_ = false;
};

} // namespace skelda
