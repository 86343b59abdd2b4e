#pragma once

// The project's two public pages the screen links to: the visual explainer and the feedback issue.
// Their addresses are build options (SKELDA_EXPLAINER_URL, SKELDA_FEEDBACK_URL), empty unless set;
// the screen shows a link only when its address is an http(s) URL with a host.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace skelda {

class ProjectLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString explainer READ explainer CONSTANT)
    Q_PROPERTY(QString feedback READ feedback CONSTANT)

public:
    using QObject::QObject;

    static QString explainer();
    static QString feedback();
};

} // namespace skelda
