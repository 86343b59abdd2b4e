#pragma once

// Loads a QML snippet that imports Skelda.App into a real window on the offscreen platform,
// waits for it to be exposed and grabs what the scene graph rendered.

#include "app/AppQml.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <stdexcept>

namespace skelda::testing {

class QuickHarness {
public:
    // `body` is the content of a Window (width/height given); `extraImports` go before it.
    QuickHarness(const QString& body, int width, int height, const QString& extraImports = {}) {
        if (!prepareQmlEngine(engine_)) {
            throw std::runtime_error("bundled fonts did not load");
        }
        const QString source = QStringLiteral("import QtQuick\nimport QtQuick.Layouts\nimport Skelda.App\n") +
                               extraImports +
                               QStringLiteral("\nWindow {\n id: root; width: %1; height: %2; visible: true\n")
                                   .arg(width)
                                   .arg(height) +
                               body + QStringLiteral("\n}\n");
        QQmlComponent component(&engine_);
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/harness.qml")));
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window_) {
            throw std::runtime_error(component.errorString().toStdString());
        }
        if (!QTest::qWaitForWindowExposed(window_.get())) {
            throw std::runtime_error("window not exposed");
        }
    }

    QQuickWindow& window() { return *window_; }

    template <class T = QQuickItem> T* find(const QString& objectName) {
        auto* item = window_->findChild<T*>(objectName);
        if (item == nullptr) {
            throw std::runtime_error("no item " + objectName.toStdString());
        }
        return item;
    }

    // Renders a fresh frame and returns it.
    QImage grab() {
        window_->update();
        QTest::qWait(1);
        return window_->grabWindow();
    }

private:
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

} // namespace skelda::testing
