#pragma once

// A local stand-in for the imaging pipeline: a TLS WebSocket server on 127.0.0.1 that checks the
// pairing token and the subprotocol, sends the authentication acknowledgement and then frames or a
// fault scenario. Used by `skelda-nlos simulate` and, started in-process, by the integration tests.
// Everything it sends by default is synthetic or replay, so nothing can pass for live evidence.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace skelda::sim {

class PipelineSimulator : public QObject {
    Q_OBJECT
public:
    struct Options {
        quint16 port = 0;               // 0: any free port
        QString directory;              // CA and server certificate are created here or reused
        QString scenario = "synthetic"; // a name of scenarioNames(), or "manual" (tests drive sends)
        double rateHz = 10.0;
        QByteArray pairingToken;                  // empty: a fresh random token
        std::function<std::uint64_t()> nowUnixMs; // empty: the system wall clock
        // "manual" only: false leaves the first message, acknowledgement included, to the test.
        bool sendAcknowledgement = true;
        QString sessionId; // empty: a fresh random session id per connection
    };

    // What the server saw of one opening handshake.
    struct Handshake {
        QByteArray authorization; // the Authorization header as received
        QByteArray protocol;      // Sec-WebSocket-Protocol as received
        QByteArray cookie;        // Cookie header, empty when none
        QString path;
        int status = 0;        // HTTP status answered: 101, 302, 400, 401, 404 or 431
        bool accepted = false; // upgraded to a WebSocket
    };

    explicit PipelineSimulator(Options options, QObject* parent = nullptr);
    ~PipelineSimulator() override;

    static QStringList scenarioNames();

    static constexpr double maximumRateHz = 20'000;
    // How a rate is sent: a timer fires at most once a millisecond, so above 1000 Hz each tick
    // sends several frames (the rate rounded to whole frames per millisecond).
    struct FrameSchedule {
        int intervalMs = 1;
        int framesPerTick = 1;
        bool operator==(const FrameSchedule&) const = default;
    };
    static FrameSchedule frameSchedule(double rateHz);

    // Creates or reuses the CA in `directory`, then listens. False with a message on failure.
    bool start(QString* error);
    void stop();

    quint16 port() const;
    QString endpoint() const; // wss://localhost:PORT/api/v1/nlos/ws
    QByteArray pairingToken() const;
    QString caCertificatePath() const; // PEM of the CA that signed the server certificate

    // For the "manual" scenario and for tests: send to every connected client.
    void sendText(const QByteArray& utf8);
    void sendBinary(const QByteArray& bytes);
    // Closes every client connection with the given close code (1000..1015; others are ignored).
    void closeClients(int closeCode = 1000);

    QList<Handshake> handshakes() const;
    QList<int> closeCodesReceived() const; // close codes sent by clients, in order
    int connectedClients() const;

signals:
    void clientConnected();
    void clientDisconnected(int closeCode);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace skelda::sim
