#pragma once

// The application entry of skelda-nlos-monitor: exactly one AppModel and one window showing
// ContentView bound to it, in the dark instrument look with `signalCyan` as the tint of standard
// controls. Its one option chooses the validation run's depth camera (`--depth-device URI`: an
// OpenNI2 device URI, "Dummy" or an .oni recording; default the first depth camera OpenNI2 finds);
// it has no configuration file or environment variables of its own (Qt's standard ones aside).

#include "app/model/AppModel.h"
#include "core/Expected.h"

#include <QQmlApplicationEngine>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

class QGuiApplication;
class QQuickWindow;

namespace skelda {

class SkeldaNLOSApp {
public:
    // What must be settled before the QGuiApplication exists: the Quick Controls style.
    static void prepareProcess();
    // Names the application and gives it the dark palette tinted `signalCyan`.
    static void prepareApplication(QGuiApplication& application);

    // The model over `services` and its window; fails with a text when the screen cannot load.
    static Expected<std::unique_ptr<SkeldaNLOSApp>, QString> create(AppModelServices services = {});

    // The program's main: prepares, creates and runs the event loop. Exit status 2 on a usage error.
    static int run(int argc, char** argv);

    // The --depth-device choice in the arguments left after Qt's own (the program name first):
    // empty for the default camera; no value, with `problem` set, for anything else.
    static std::optional<std::string> depthDeviceOption(const QStringList& arguments, QString& problem);

    AppModel& model() noexcept { return *model_; }
    QQuickWindow* window() const noexcept { return window_; }

    SkeldaNLOSApp(const SkeldaNLOSApp&) = delete;
    SkeldaNLOSApp& operator=(const SkeldaNLOSApp&) = delete;
    ~SkeldaNLOSApp();

private:
    SkeldaNLOSApp() = default;

    // Declared before the engine, so the window and its bindings go before the model does.
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
};

} // namespace skelda
