/*
 * Brings the monitor program up, runs it and writes its state back when it ends. run answers the
 * informational options first, then prepares the process and the Qt application, turns the depth
 * camera option into services and hands them to create. create builds the model, then the QML
 * engine whose root window is bound to it, then restores the saved geometry and endpoint and shows
 * the window. The destructor saves both while the window and the model still exist. The settings
 * file is opened afresh for each load or save, so no settings object is shared between the
 * methods.
 */
#include "app/SkeldaNLOSApp.h"

#include "app/AppQml.h"
#include "app/MonitorCommandLine.h"
#include "app/style/InstrumentPalette.h"
#include "app/style/SymbolIcon.h"
#include "core/stream/EndpointURL.h"
#include "core/stream/WSSConnectionValidator.h"
#include "platform/depth/DepthServicesFactory.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <string_view>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace skelda {
namespace {

// Dark throughout; standard controls and text selection take the field accent.
QPalette instrumentPalette() {
    QPalette palette;
    const QColor background = InstrumentPalette::background();
    const QColor panel = InstrumentPalette::panel();
    const QColor well = InstrumentPalette::well();
    const QColor white = InstrumentPalette::white();
    const QColor muted = InstrumentPalette::mutedGrey();
    const QColor tint = InstrumentPalette::signalCyan();
    // QPalette keeps separate colours per group, so each role is set for all three. Only
    // WindowText, Text and ButtonText differ by group: they turn muted when disabled, and the rest
    // look the same in every state.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::WindowText, group == QPalette::Disabled ? muted : white);
        palette.setColor(group, QPalette::Base, well);
        palette.setColor(group, QPalette::AlternateBase, panel);
        palette.setColor(group, QPalette::Text, group == QPalette::Disabled ? muted : white);
        palette.setColor(group, QPalette::PlaceholderText, muted);
        palette.setColor(group, QPalette::Button, panel);
        palette.setColor(group, QPalette::ButtonText, group == QPalette::Disabled ? muted : white);
        palette.setColor(group, QPalette::BrightText, white);
        palette.setColor(group, QPalette::Highlight, tint);
        // Selected text lies on the tint set just above, so it takes the dark page colour instead
        // of white.
        palette.setColor(group, QPalette::HighlightedText, background);
        palette.setColor(group, QPalette::Link, tint);
        palette.setColor(group, QPalette::LinkVisited, tint);
        palette.setColor(group, QPalette::ToolTipBase, panel);
        palette.setColor(group, QPalette::ToolTipText, white);
        palette.setColor(group, QPalette::Light, InstrumentPalette::panelRaised());
        palette.setColor(group, QPalette::Midlight, InstrumentPalette::panelRaised());
        palette.setColor(group, QPalette::Mid, InstrumentPalette::hairline());
        palette.setColor(group, QPalette::Dark, background);
        palette.setColor(group, QPalette::Shadow, InstrumentPalette::black());
    }
    return palette;
}

} // namespace

// Has to run before QML that uses Quick Controls is loaded, because the style cannot be changed
// afterwards. The malloc setting applies to the whole process and also switches off glibc's own
// adjustment of the threshold. At 131072 bytes, a 256 by 256 image of 32-bit pixels (262144 bytes)
// gets its own mapping, while a 128 by 128 one (65536 bytes) still comes from an arena.
void SkeldaNLOSApp::prepareProcess() {
#if defined(__GLIBC__)
    // Every resize remakes the window's images (painted items, their textures, shadows, the
    // canvas) at the new size. glibc raises its mmap threshold to the largest block freed, so
    // after a few resizes those images come from the threads' arenas, and what is freed there
    // stays resident: the process grew with every size it had been. A fixed threshold keeps
    // images above it in their own mappings, returned to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    // Our components style every control; Basic is the plain base they build on.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

// Needs a constructed application object: the icon is built from QPixmaps, which cannot be made
// without one.
void SkeldaNLOSApp::prepareApplication(QGuiApplication& application) {
    QGuiApplication::setApplicationName(QStringLiteral("skelda-nlos-monitor"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Skelda NLOS"));
    // The desktop matches the window to its launcher entry by this name, given without the
    // .desktop suffix.
    QGuiApplication::setDesktopFileName(QStringLiteral("skelda-nlos-monitor"));
    QGuiApplication::setWindowIcon(windowIcon());
    application.setPalette(instrumentPalette());
}

QIcon SkeldaNLOSApp::windowIcon() {
    QIcon icon;
    // The icon is drawn anew at each size, so a small one is not a blurred reduction of a large
    // one.
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(InstrumentPalette::background());
        const double radius = side * 0.22;
        painter.drawRoundedRect(QRectF(0, 0, side, side), radius, radius);
        // Integer division keeps the symbol on whole pixels with equal margins: side 22 gives an
        // inset of 2 and a symbol of 18, side 256 gives 32 and 192.
        const int inset = side / 8;
        const QImage symbol =
            SymbolIcon::render(QString::fromLatin1(iconSymbol), InstrumentPalette::signalCyan(),
                               QSize(side - 2 * inset, side - 2 * inset));
        painter.drawImage(QPoint(inset, inset), symbol);
        // Painting is finished before the image is read into the pixmap.
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// With 1366 by 728 free this gives 1280 by 688, and with 1920 by 1040 free it gives 1280 by 900.
// There is no lower bound here; restoreGeometry raises the result to the window's minimum size.
QSize SkeldaNLOSApp::firstStartSize(const QSize& available) {
    return QSize(std::min(firstStartWidth, available.width()),
                 std::min(firstStartHeight, available.height() - titleBarAllowance));
}

void SkeldaNLOSApp::restoreGeometry() {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(settingsName));
    const QRect saved = settings.value(QString::fromLatin1(geometryKey)).toRect();
    // A missing key reads as a null rectangle, so the first start and a stored rectangle without
    // area both come this way.
    if (!saved.isValid()) {
        const QScreen* screen =
            window_->screen() != nullptr ? window_->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            // Where it goes is the window manager's choice.
            window_->resize(firstStartSize(screen->availableGeometry().size())
                                .expandedTo(window_->minimumSize())
                                .boundedTo(window_->maximumSize()));
        }
        return;
    }
    // The limits are applied again because the stored size may lie outside the window's present
    // minimum and maximum. The maximum is applied last and so wins over the minimum.
    const QSize size = saved.size().expandedTo(window_->minimumSize()).boundedTo(window_->maximumSize());
    // Back where it was only while that place is still on a screen (monitors come and go).
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect available = screen->availableGeometry();
        // The centre decides, taken at the corrected size: a window hanging partly over a screen's
        // edge still returns to its place, while one whose centre lies on no screen's available
        // area does not.
        if (available.contains(QRect(saved.topLeft(), size).center())) {
            window_->setGeometry(QRect(saved.topLeft(), size.boundedTo(available.size())));
            return;
        }
    }
    // No screen holds the old place, so only the size is restored and the position is left open.
    window_->resize(size);
}

void SkeldaNLOSApp::saveGeometry() const {
    // The window is null when create failed before or while loading the screen, and the destructor
    // still calls this.
    if (window_ == nullptr) {
        return;
    }
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(settingsName));
    // geometry() leaves out the window frame, as does the setGeometry that restores it, so the
    // window does not creep by the title bar's height from one run to the next.
    settings.setValue(QString::fromLatin1(geometryKey), window_->geometry());
}

// Both steps must succeed: the text parses as an endpoint and the validator yields a credential
// account for it. Saving and restoring go through this same test, so a settings file edited by
// hand is checked as well.
bool SkeldaNLOSApp::rememberableEndpoint(const QString& text) {
    const auto url = EndpointURL::parse(text.trimmed().toStdString());
    return url && WSSConnectionValidator::credentialAccount(*url).has_value();
}

void SkeldaNLOSApp::restoreEndpoint() {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(settingsName));
    const QString saved = settings.value(QString::fromLatin1(endpointKey)).toString();
    // An endpoint the model already holds takes precedence over the remembered one.
    if (model_->endpointText().isEmpty() && rememberableEndpoint(saved)) {
        model_->setEndpointText(saved);
    }
}

void SkeldaNLOSApp::saveEndpoint() const {
    // Trimmed here as well, because rememberableEndpoint trims only its own copy; otherwise
    // surrounding blanks would be written to the settings.
    const QString endpoint = model_->endpointText().trimmed();
    if (rememberableEndpoint(endpoint)) {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(settingsName));
        settings.setValue(QString::fromLatin1(endpointKey), endpoint);
    }
}

Expected<std::unique_ptr<SkeldaNLOSApp>, QString> SkeldaNLOSApp::create(AppModelServices services) {
    // The constructor is private, so std::make_unique cannot reach it. An early return below
    // destroys this half-built object, and its destructor then copes with the missing window.
    std::unique_ptr<SkeldaNLOSApp> app(new SkeldaNLOSApp());
    app->model_ = std::make_unique<AppModel>(std::move(services));
    app->engine_ = std::make_unique<QQmlApplicationEngine>();
    if (auto prepared = prepareQmlEngine(*app->engine_); !prepared) {
        return unexpected(QStringLiteral("the bundled font %1 could not be loaded").arg(prepared.error()));
    }
    // Collected while the screen loads, for the error; the list lives only as long as this call.
    QStringList warnings;
    // The lambda holds a reference to the local list, so it must be disconnected before this call
    // returns; the engine lives on and may emit further warnings.
    const QMetaObject::Connection collecting =
        QObject::connect(app->engine_.get(), &QQmlApplicationEngine::warnings, app->engine_.get(),
                         [&warnings](const QList<QQmlError>& errors) {
                             for (const auto& error : errors) {
                                 warnings.append(error.toString());
                             }
                         });
    // Has to precede load: the properties are given to the root object as it is created, so its
    // bindings find the model from the start. The engine gets a plain pointer, and model_ remains
    // the owner.
    app->engine_->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(app->model_.get())}});
    app->engine_->load(QUrl(QStringLiteral("qrc:/Skelda/App/screen/MonitorWindow.qml")));
    QObject::disconnect(collecting);
    const auto roots = app->engine_->rootObjects();
    // A failed load leaves no root object, and a root of another type casts to null; both end in
    // the same error.
    app->window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (app->window_ == nullptr) {
        return unexpected(QStringLiteral("the monitor screen could not be loaded: %1")
                              .arg(warnings.join(QStringLiteral("; "))));
    }
    app->restoreGeometry();
    app->restoreEndpoint();
    app->window_->show();
    return app;
}

// The window belongs to the engine, so its geometry must be read before the engine is reset. The
// model check covers an object whose model was never built.
SkeldaNLOSApp::~SkeldaNLOSApp() {
    saveGeometry();
    if (model_) {
        saveEndpoint();
    }
    // The window's bindings read the model: the engine and its objects go first.
    engine_.reset();
}

// Three outcomes: an empty string when the option is absent, its text when given once, and no
// value with the problem set for the rest. The separate form takes whatever argument follows as
// its value, even one that starts with dashes.
std::optional<std::string> SkeldaNLOSApp::depthDeviceOption(const QStringList& arguments, QString& problem) {
    std::optional<std::string> device;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        QString value;
        if (argument == QLatin1String("--depth-device") && i + 1 < arguments.size()) {
            value = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--depth-device="))) {
            // 15 is the length of "--depth-device=", so the value is what follows the equals sign.
            value = argument.mid(15);
        } else {
            problem = QStringLiteral("unknown argument \"%1\"").arg(argument);
            return std::nullopt;
        }
        // A second occurrence is refused even when it repeats the same value.
        if (value.isEmpty() || device) {
            problem = QStringLiteral("--depth-device takes one %1")
                          .arg(QString::fromUtf8(DepthDeviceChoice::synopsis.data(),
                                                 static_cast<qsizetype>(DepthDeviceChoice::synopsis.size())));
            return std::nullopt;
        }
        device = value.toStdString();
    }
    return device.value_or(std::string());
}

int SkeldaNLOSApp::run(int argc, char** argv) {
    // Answered before the application object exists, so they need no display.
    for (int i = 1; i < argc; ++i) {
        // The first of these options found anywhere on the line wins, before the others are
        // checked: "--depth-device --help" prints the help.
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(MonitorCommandLine::help().c_str(), stdout);
            return 0;
        }
        if (argument == "--version") {
            std::puts(MonitorCommandLine::versionLine().c_str());
            return 0;
        }
    }
    prepareProcess();
    QGuiApplication application(argc, argv);
    prepareApplication(application);
    QString problem;
    // Read from Qt and not from argv, because constructing the application has removed the options
    // Qt handles itself.
    const std::optional<std::string> depthDevice = depthDeviceOption(QGuiApplication::arguments(), problem);
    // The validation run's depth camera: the default one, or the one chosen.
    Expected<DepthServices, std::string> depth = Unexpected(std::string());
    // depth starts out as an error, so a refused option, whose problem text is already set,
    // reaches the same exit below as a failed parse or a failed camera set-up.
    if (depthDevice) {
        if (const auto choice = DepthDeviceChoice::parse(*depthDevice); !choice) {
            problem = QString::fromStdString("--depth-device: " + choice.error());
        } else if (depth = makeDepthServices(*choice); !depth) {
            problem = QString::fromStdString("--depth-device: " + depth.error());
        }
    }
    if (!depth) {
        std::fprintf(stderr, "skelda-nlos-monitor: %s\n\n%s\n", qPrintable(problem),
                     MonitorCommandLine::usageLine().c_str());
        // Status 2 covers whatever goes wrong with the depth camera option, including services
        // that could not be made; status 1 below means the screen did not load.
        return 2;
    }
    AppModelServices services;
    services.visibleDepth.capabilities = depth->capabilities;
    services.visibleDepth.access = depth->access;
    services.visibleDepth.frames = depth->frames;
    auto app = create(std::move(services));
    if (!app) {
        std::fprintf(stderr, "skelda-nlos-monitor: %s\n", qPrintable(app.error()));
        return 1;
    }
    // app was declared after application, so once the event loop ends it is destroyed first: the
    // settings are saved and the QML engine goes while the application object still exists.
    return QGuiApplication::exec();
}

} // namespace skelda
