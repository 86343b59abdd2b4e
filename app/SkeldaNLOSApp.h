#pragma once

// The application entry of skelda-nlos-monitor: exactly one AppModel and one window showing
// ContentView bound to it, in the dark instrument look with `signalCyan` as the tint of standard
// controls. Its one option chooses the validation run's depth camera (`--depth-device`, in one of
// DepthDeviceChoice's forms; default the first depth camera found), beside --help and --version
// (MonitorCommandLine holds the table); it has no configuration file or environment variables of its own
// (Qt's standard ones aside).

#include "app/model/AppModel.h"
#include "core/Expected.h"

#include <QIcon>
#include <QQmlApplicationEngine>
#include <QSize>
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
    // Names the application, gives it its window icon and the dark palette tinted `signalCyan`.
    static void prepareApplication(QGuiApplication& application);

    // The window icon: the bundled "scope" symbol in `signalCyan` on the page background.
    static constexpr const char* iconSymbol = "scope";
    static QIcon windowIcon();

    // Where the window's size and position and the last endpoint are kept between runs: a settings
    // file named after the program in the user's configuration folder
    // ($XDG_CONFIG_HOME/skelda-nlos-monitor.conf). Never a token: those live in the Secret Service.
    static constexpr const char* settingsName = "skelda-nlos-monitor";
    static constexpr const char* geometryKey = "window/geometry";
    static constexpr const char* endpointKey = "connection/endpoint";

    // An endpoint text worth offering at the next start: one the validator accepts, so an address
    // with embedded credentials (or any other refused one) is never written down.
    static bool rememberableEndpoint(const QString& text);

    // The first start's size: two columns where the screen allows, clamped to what the screen
    // has free (its available geometry, in the device-independent pixels of any scale factor)
    // less room for the window manager's title bar.
    static constexpr int firstStartWidth = 1280;
    static constexpr int firstStartHeight = 900;
    static constexpr int titleBarAllowance = 40;
    static QSize firstStartSize(const QSize& available);

    // The model over `services` and its window, shown at the size it was left at (or the first
    // start's); fails with a text when the screen cannot load.
    static Expected<std::unique_ptr<SkeldaNLOSApp>, QString> create(AppModelServices services = {});

    // The program's main: answers --help and --version, or prepares, creates and runs the event
    // loop. Exit status 2 on a usage error.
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
    void restoreGeometry();
    void saveGeometry() const;
    // The last endpoint into the empty endpoint field; and, at the end, the field's endpoint when
    // it may be remembered (else the one remembered stays).
    void restoreEndpoint();
    void saveEndpoint() const;

    // Declared before the engine, so the window and its bindings go before the model does.
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
};

} // namespace skelda
