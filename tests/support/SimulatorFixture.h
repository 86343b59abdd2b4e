#pragma once

// An in-process pipeline simulator for integration tests: a real TLS WebSocket server on
// 127.0.0.1 with its own CA in a temporary folder, plus what a client needs to reach it (the
// endpoint, the pairing token and a TLS configuration that trusts that CA on top of the system
// store). Defaults to the "manual" scenario: after the automatic acknowledgement the server sends
// only what the test asks for.

#include "tools/sim/PipelineSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>

namespace skelda::testing {

class SimulatorFixture {
public:
    static constexpr const char* defaultToken = "sim-test-token-0123456789-abcdefghijklmnopqrstuvwxyz";
    static constexpr const char* defaultSessionId = "sim-session-1";

    // Manual scenario, fixed token and session id, 127.0.0.1 on a free port.
    static sim::PipelineSimulator::Options manualOptions() {
        sim::PipelineSimulator::Options options;
        options.scenario = QStringLiteral("manual");
        options.pairingToken = defaultToken;
        options.sessionId = QString::fromLatin1(defaultSessionId);
        return options;
    }

    // A Qt application object for tests whose main does not make one.
    static void ensureApplication() {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "skelda-tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication application(argc, argv);
        }
    }

    // Spins the event loop until `condition` holds or `timeoutMs` passes; returns the condition.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs) {
                return condition();
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Starts at once; check started() (and error()) before use. `directory` in `options` is
    // replaced by the fixture's temporary folder unless set.
    explicit SimulatorFixture(sim::PipelineSimulator::Options options = manualOptions()) {
        ensureApplication();
        if (options.directory.isEmpty()) {
            options.directory = directory_.path() + QStringLiteral("/sim");
        }
        simulator_ = std::make_unique<sim::PipelineSimulator>(std::move(options));
        started_ = simulator_->start(&error_);
    }

    bool started() const { return started_; }
    const QString& error() const { return error_; }
    sim::PipelineSimulator& simulator() { return *simulator_; }

    QUrl endpoint() const { return QUrl(simulator_->endpoint()); }
    QByteArray pairingToken() const { return simulator_->pairingToken(); }
    QString caCertificatePath() const { return simulator_->caCertificatePath(); }

    // The default client configuration plus the simulator's CA as one more trust anchor.
    QSslConfiguration clientTls() const {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromPath(simulator_->caCertificatePath()));
        return configuration;
    }

private:
    QTemporaryDir directory_;
    std::unique_ptr<sim::PipelineSimulator> simulator_;
    QString error_;
    bool started_ = false;
};

} // namespace skelda::testing
