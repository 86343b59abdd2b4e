#pragma once

// The real monitor window (MonitorWindow.qml with ContentView) over a real AppModel, rendered on
// the offscreen platform, for tests that act and look as a person would: type into the fields,
// press buttons, read what the screen shows and save screenshots.
//
// Time is virtual: one ManualClock is the wall clock of the stream client and of the in-process
// TLS pipeline simulator (so frames stay fresh until the test moves time) and the uptime clock
// and timer scheduler of the visible depth run. The depth device is the fake one. Tokens go to
// the in-memory secure item store unless the real Secret Service is asked for.

#include "app/AppQml.h"
#include "app/model/AppModel.h"
#include "tests/support/FakeDepthDevice.h"
#include "tests/support/InMemorySecureItemStore.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MessageBuilders.h"
#include "tests/support/SimulatorFixture.h"

#include <QAccessible>
#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextOption>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace skelda::testing {

class ScreenDeviceInfo final : public DeviceInfo {
public:
    std::string modelName() const override { return "Framework Laptop 13"; }
    std::string systemName() const override { return "Linux"; }
    std::string systemVersion() const override { return "6.1.0-18-amd64"; }
};

struct ScreenOptions {
    int width = 430;
    // Tall enough that every section is on screen without scrolling: clicks land and a
    // screenshot shows the whole page.
    int height = 6000;
    // The simulator's scenario ("manual": the test sends each message).
    QString scenario = QStringLiteral("manual");
    // Null: the real Secret Service (SecretServiceFixture::shared() must have run first).
    std::shared_ptr<SecureItemStore> secureItems = std::make_shared<InMemorySecureItemStore>();
    std::shared_ptr<FakeCapabilitySource> capabilities = std::make_shared<FakeCapabilitySource>();
    std::shared_ptr<FakeCameraAccess> camera = std::make_shared<FakeCameraAccess>();
    QString explainerAddress;
    QString feedbackAddress;
    // Where the diagnostic export folder is made; empty: a fresh temporary folder.
    QString exportBaseDirectory;
};

class ScreenHarness {
public:
    explicit ScreenHarness(ScreenOptions options = {})
        : capabilities(options.capabilities), camera(options.camera), server(simulatorOptions(options)) {
        if (!server.started()) {
            throw std::runtime_error("simulator: " + server.error().toStdString());
        }
        AppModelServices services;
        services.secureItems = std::move(options.secureItems);
        services.stream.nowUnixMs = clock.wallClock();
        services.stream.scheduler = &clock;
        services.stream.sslConfiguration = server.clientTls();
        services.visibleDepth = VisibleDepthServices{
            .capabilities = capabilities,
            .access = camera,
            .frames = frames,
            .thermal = thermal,
            .uptime = clock.uptimeClock(),
            .wallClock = clock.wallClock(),
            .scheduler = &clock,
        };
        services.deviceInfo = std::make_shared<ScreenDeviceInfo>();
        services.applicationVersion = ApplicationVersion{"2.5.0", "731"};
        services.exportBaseDirectory =
            options.exportBaseDirectory.isEmpty() ? exportBase.path() : options.exportBaseDirectory;
        model = std::make_unique<AppModel>(std::move(services));

        if (!prepareQmlEngine(engine)) {
            throw std::runtime_error("bundled fonts did not load");
        }
        // A binding loop or a type error is a broken screen, whatever else the test looks at.
        QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings) {
                ADD_FAILURE() << "QML: " << warning.toString().toStdString();
            }
        });
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Skelda/App/screen/MonitorWindow.qml")));
        if (!component.isReady()) {
            throw std::runtime_error("MonitorWindow: " + component.errorString().toStdString());
        }
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(model.get())},
             {QStringLiteral("width"), options.width},
             {QStringLiteral("height"), options.height}}));
        window.reset(qobject_cast<QQuickWindow*>(object.get()));
        if (!window) {
            throw std::runtime_error("MonitorWindow: " + component.errorString().toStdString());
        }
        object.release();
        view()->setProperty("explainerAddress", options.explainerAddress);
        view()->setProperty("feedbackAddress", options.feedbackAddress);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            throw std::runtime_error("window not exposed");
        }
    }

    ~ScreenHarness() {
        // The window's bindings read the model: it goes first.
        window.reset();
    }

    sim::PipelineSimulator::Options simulatorOptions(const ScreenOptions& options) {
        auto simulator = SimulatorFixture::manualOptions();
        simulator.scenario = options.scenario;
        simulator.nowUnixMs = clock.wallClock();
        return simulator;
    }

    QQuickItem* view() { return find(QStringLiteral("contentView")); }

    // The one item of that name under `root` (the window by default) in the item tree, which
    // also holds what repeaters made; the first in tree order when there are several.
    template <class T = QQuickItem> T* find(const QString& objectName) {
        return findIn<T>(nullptr, objectName);
    }
    template <class T = QQuickItem> T* findIn(QQuickItem* root, const QString& objectName) {
        QQuickItem* found = nullptr;
        const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (found != nullptr) {
                return;
            }
            if (item->objectName() == objectName && qobject_cast<T*>(item) != nullptr) {
                found = item;
                return;
            }
            for (auto* child : item->childItems()) {
                visit(child);
            }
        };
        visit(root != nullptr ? root : window->contentItem());
        if (found == nullptr) {
            throw std::runtime_error("no item " + objectName.toStdString());
        }
        return qobject_cast<T*>(found);
    }
    // Every shown item whose name starts with `prefix`, in tree order.
    QList<QQuickItem*> all(const QString& prefix) {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (item->objectName().startsWith(prefix) && item->isVisible()) {
                found.append(item);
            }
            for (auto* child : item->childItems()) {
                visit(child);
            }
        };
        visit(window->contentItem());
        return found;
    }

    QString text(const QString& objectName) { return find(objectName)->property("text").toString(); }

    // Every text a person or a screen reader meets on the page as it stands: the text and
    // placeholder of each visible item, and each visible item's accessible name and description.
    QStringList shownTexts() {
        settle();
        QStringList texts;
        const auto add = [&texts](const QString& text) {
            if (!text.isEmpty()) {
                texts << text;
            }
        };
        const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (!item->isVisible()) {
                return;
            }
            for (const char* property : {"text", "placeholderText"}) {
                const QVariant value = item->property(property);
                if (value.typeId() == QMetaType::QString) {
                    add(value.toString());
                }
            }
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item)) {
                add(accessible->text(QAccessible::Name));
                add(accessible->text(QAccessible::Description));
            }
            for (auto* child : item->childItems()) {
                visit(child);
            }
        };
        visit(window->contentItem());
        return texts;
    }
    QColor color(const QString& objectName) { return find(objectName)->property("color").value<QColor>(); }
    // Shown: the item and every ancestor visible (QQuickItem::isVisible is the effective value).
    bool shown(const QString& objectName) { return find(objectName)->isVisible(); }

    // Renders what is pending and lets queued jobs and sockets run.
    void settle(int ms = 20) { QTest::qWait(ms); }

    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
        return SimulatorFixture::waitFor(condition, timeoutMs);
    }

    // A press and release in the middle of the item, as a pointer would.
    void click(const QString& objectName) { click(find(objectName)); }
    void click(QQuickItem* item) {
        if (!item->isVisible() || !item->isEnabled()) {
            throw std::runtime_error("cannot click " + item->objectName().toStdString());
        }
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        if (centre.y() >= window->height()) {
            throw std::runtime_error("below the window: " + item->objectName().toStdString());
        }
        // The pointer goes there first and stays, as a person's would.
        QTest::mouseMove(window.get(), centre.toPoint());
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }
    // Where an item is in the window.
    QRectF placeOf(const QString& objectName) {
        const auto* item = find(objectName);
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    // Scrolls the page as the wheel would, so that the item's top is `margin` below the view's.
    void scrollTo(const QString& objectName, double margin = 24) {
        auto* scroller = find(QStringLiteral("scroller"));
        const double y = scroller->property("contentY").toDouble() + placeOf(objectName).top() - margin;
        const double bottom = scroller->property("contentHeight").toDouble() - scroller->height();
        scroller->setProperty("contentY", std::clamp(y, 0.0, std::max(0.0, bottom)));
        settle();
    }

    // Focuses the field by clicking it, selects what it holds and types `text` key by key.
    void type(const QString& objectName, const QString& text) {
        QQuickItem* field = find(objectName);
        click(field);
        QTest::keySequence(window.get(), QKeySequence::SelectAll);
        QTest::keyClick(window.get(), Qt::Key_Backspace);
        for (const QChar character : text) {
            QTest::keyClick(window.get(), character.toLatin1());
        }
        settle();
    }

    // Types the simulator's endpoint and token and presses connect; waits for the acknowledgement.
    void connectToServer() {
        type(QStringLiteral("endpointField"), server.endpoint().toString());
        type(QStringLiteral("tokenField"), QString::fromLatin1(server.pairingToken()));
        click(QStringLiteral("connectButton"));
        if (!waitFor(
                [this] { return model->statusMessage() == QString::fromUtf8(AppModel::connectedMessage); })) {
            throw std::runtime_error("no acknowledgement: " + model->statusMessage().toStdString());
        }
    }

    // A valid envelope of the acknowledged session, captured just now by the virtual clock.
    nlohmann::json envelope(NLOSSource source, std::uint64_t sequence, std::size_t trackCount = 1) {
        return messages::validEnvelope({.source = source,
                                        .nowUnixMs = clock.nowUnixMs(),
                                        .sessionId = SimulatorFixture::defaultSessionId,
                                        .sequence = sequence,
                                        .trackCount = trackCount});
    }
    void send(const nlohmann::json& message) { send(messages::serialize(message)); }

    // Sends one message and waits until the screen's model has taken it in.
    void send(const std::string& message) {
        const QString before = model->statusMessage();
        const auto sequenceBefore = model->frame().sequence();
        server.simulator().sendText(QByteArray::fromStdString(message));
        waitFor(
            [&] { return model->statusMessage() != before || model->frame().sequence() != sequenceBefore; });
        settle();
    }

    // The rendered page (the content's height, not the whole tall window) with the status bar as it
    // stands on the window's bottom edge under it, under <build>/screenshots/<name>.png.
    QImage screenshot(const QString& name) {
        settle();
        window->update();
        QTest::qWait(1);
        const QImage grabbed = window->grabWindow();
        const auto* content = find(QStringLiteral("content"));
        const auto* bar = find(QStringLiteral("statusBar"));
        const double ratio = window->effectiveDevicePixelRatio();
        const int pageHeight =
            std::min(static_cast<int>(bar->y() * ratio),
                     static_cast<int>((content->mapToScene(QPointF(0, content->height())).y() + 36) * ratio));
        const int barHeight = static_cast<int>(bar->height() * ratio);
        QImage image(grabbed.width(), pageHeight + barHeight, grabbed.format());
        QPainter painter(&image);
        painter.drawImage(QPoint(0, 0), grabbed.copy(0, 0, grabbed.width(), pageHeight));
        painter.drawImage(QPoint(0, pageHeight),
                          grabbed.copy(0, static_cast<int>(bar->y() * ratio), grabbed.width(), barHeight));
        painter.end();
        const QString dir = QStringLiteral(SKELDA_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }

    // One item's part of the rendered page, under <build>/screenshots/<name>.png.
    QImage screenshotOf(const QString& objectName, const QString& name) {
        settle();
        window->update();
        QTest::qWait(1);
        const QImage page = window->grabWindow();
        const auto* item = find(objectName);
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const double ratio = window->effectiveDevicePixelRatio();
        QImage image = page.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect());
        const QString dir = QStringLiteral(SKELDA_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }

    // What would look broken to a person: every visible text's painted glyphs must lie inside the
    // inset of the card holding it (the content column for the hero and the legend, the status bar's
    // side insets for its texts) and inside the window's width, must not be cut (elided, or wrapped
    // taller than its box), and must not overlap another text of its card. The spatial panel's
    // overlays lie over the canvas by design and are left out of the overlap test; field placeholders
    // may be elided, as on the phone, and so may the status bar's status line (the evidence section
    // shows it whole).
    QStringList layoutProblems() {
        struct Placed {
            QQuickItem* text;
            QRectF area;
            QQuickItem* card;
        };
        std::vector<Placed> texts;
        const QQuickItem* content = find(QStringLiteral("content"));
        const QRectF contentArea = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));
        QStringList problems;
        auto describe = [](QQuickItem* item) {
            return QStringLiteral("\"%1\"").arg(item->property("text").toString().left(40));
        };
        const std::function<void(QQuickItem*, QQuickItem*, bool)> visit = [&](QQuickItem* item,
                                                                              QQuickItem* card,
                                                                              bool overlay) {
            if (!item->isVisible() || item->opacity() <= 0) {
                return;
            }
            if (item->objectName().startsWith(QStringLiteral("section")) ||
                item->objectName() == QStringLiteral("statusBar")) {
                card = item;
            }
            if (item->objectName() == QStringLiteral("spatialPanel")) {
                overlay = true;
            }
            const bool placeholder = QByteArray(item->metaObject()->className()).contains("Placeholder") ||
                                     item->objectName() == QStringLiteral("statusBarStatus");
            const bool isText = item->inherits("QQuickText") || item->inherits("QQuickTextEdit");
            if (isText && !item->property("text").toString().isEmpty()) {
                const QRectF area = textArea(item);
                // Inside the card's 16-point inset, where its content lies (the status bar's
                // 16 at the sides).
                const double inset =
                    card != nullptr && card->objectName() == QStringLiteral("statusBar") ? 0 : 16;
                const QRectF bounds = card != nullptr
                                          ? card->mapRectToScene(QRectF(0, 0, card->width(), card->height()))
                                                .adjusted(16, inset, -16, -inset)
                                          : contentArea;
                if (!bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(area)) {
                    problems << describe(item) + QStringLiteral(" lies outside its card");
                }
                if (area.left() < -0.5 || area.right() > window->width() + 0.5) {
                    problems << describe(item) + QStringLiteral(" leaves the window");
                }
                if (!placeholder && item->property("truncated").toBool()) {
                    problems << describe(item) + QStringLiteral(" is cut off");
                }
                if (item->property("contentHeight").toDouble() > item->height() + 0.5) {
                    problems << describe(item) + QStringLiteral(" is taller than its box");
                }
                if (!overlay && !placeholder) {
                    texts.push_back({item, area, card});
                }
            }
            for (auto* child : item->childItems()) {
                visit(child, card, overlay);
            }
        };
        visit(window->contentItem(), nullptr, false);
        // The parts of the page: no two overlap, and each lies inside the window's width.
        QList<QQuickItem*> parts = all(QStringLiteral("section"));
        parts.append(find(QStringLiteral("evidenceLegend")));
        parts.append(find(QStringLiteral("heroTitle")));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QRectF area = parts[i]->mapRectToScene(QRectF(0, 0, parts[i]->width(), parts[i]->height()));
            if (area.left() < -0.5 || area.right() > window->width() + 0.5) {
                problems << parts[i]->objectName() + QStringLiteral(" leaves the window");
            }
            for (qsizetype j = i + 1; j < parts.size(); ++j) {
                const QRectF other =
                    parts[j]->mapRectToScene(QRectF(0, 0, parts[j]->width(), parts[j]->height()));
                if (area.adjusted(0.5, 0.5, -0.5, -0.5).intersects(other.adjusted(0.5, 0.5, -0.5, -0.5))) {
                    problems << parts[i]->objectName() + QStringLiteral(" overlaps ") +
                                    parts[j]->objectName();
                }
            }
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                if (texts[i].card == texts[j].card &&
                    texts[i]
                        .area.adjusted(0.5, 0.5, -0.5, -0.5)
                        .intersects(texts[j].area.adjusted(0.5, 0.5, -0.5, -0.5))) {
                    problems << describe(texts[i].text) + QStringLiteral(" overlaps ") +
                                    describe(texts[j].text);
                }
            }
        }
        return problems;
    }

    // The scene rectangle the text's painted glyphs take, from its alignment and laid-out content
    // size: a word wider than its box overflows the box and is measured so.
    static QRectF textArea(QQuickItem* text) {
        double contentWidth = text->property("contentWidth").toDouble();
        // Wrapped at word boundaries, a word is never broken: the widest one overflows the box
        // whatever the item reports.
        // (A text that fits its size to its box reports the fitted layout itself.)
        if (text->property("wrapMode").toInt() == QTextOption::WordWrap &&
            text->property("fontSizeMode").toInt() == 0) {
            const QFontMetricsF metrics(text->property("font").value<QFont>());
            for (const QString& word : text->property("text").toString().split(
                     QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                contentWidth = std::max(contentWidth, metrics.horizontalAdvance(word));
            }
        }
        const double contentHeight = std::min(text->property("contentHeight").toDouble(), text->height());
        const int horizontal = text->property("effectiveHorizontalAlignment").toInt();
        const int vertical = text->property("verticalAlignment").toInt();
        double x = 0;
        if (horizontal & Qt::AlignRight) {
            x = text->width() - contentWidth;
        } else if (horizontal & Qt::AlignHCenter) {
            x = (text->width() - contentWidth) / 2;
        }
        double y = 0;
        if (vertical & Qt::AlignBottom) {
            y = text->height() - contentHeight;
        } else if (vertical & Qt::AlignVCenter) {
            y = (text->height() - contentHeight) / 2;
        }
        return text->mapRectToScene(QRectF(x, y, contentWidth, contentHeight));
    }

    VisibleDepthValidationSession& session() { return *model->visibleDepthSession(); }

    ManualClock clock{1'750'000'000'000ULL};
    std::shared_ptr<FakeCapabilitySource> capabilities;
    std::shared_ptr<FakeCameraAccess> camera;
    std::shared_ptr<FakeDepthFrameSource> frames = std::make_shared<FakeDepthFrameSource>();
    std::shared_ptr<FakeThermalStateSource> thermal = std::make_shared<FakeThermalStateSource>();
    SimulatorFixture server;
    QTemporaryDir exportBase;
    std::unique_ptr<AppModel> model;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

} // namespace skelda::testing
