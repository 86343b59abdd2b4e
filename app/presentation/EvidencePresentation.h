#pragma once

// How far the current frame may be trusted, in words, colour and symbol. Every evidence wording
// and colouring of the screen comes from here, so the banner, chip, emblem, section index and
// evidence cells always agree. Stateless: derived again on every change of its inputs.

#include "app/model/ConnectionState.h"
#include "core/wire/EvidenceWireModel.h"

#include <QColor>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace skelda {

struct EvidencePresentation {
    Q_GADGET
    QML_VALUE_TYPE(evidencePresentation)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString detail MEMBER detail CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)

public:
    QString label;  // upper-case headline of the evidence state
    QString detail; // what is shown or withheld
    QColor color;   // palette colour of the state
    QString icon;   // symbol name (SymbolCatalog)

    bool operator==(const EvidencePresentation&) const = default;
};

// Rows D, C, A, V, U, R, S and B, selected in that order. A blocked state ignores the frame.
EvidencePresentation evidencePresentation(ConnectionState state,
                                          const std::optional<TrackDisplayFrame>& frame,
                                          const QString& statusMessage, bool transportActive);

// Colour of the STREAM cell and the transport section.
QColor streamColor(ConnectionState state);

// "NONE" without a frame, else the upper-cased wire value of its evidence level; reads the frame alone.
QString evidenceLevelText(const std::optional<TrackDisplayFrame>& frame);

} // namespace skelda
