#pragma once

// A TLS server on loopback that speaks WebSocket byte by byte, for what QWebSocket will not do as
// a server: a chosen answer to the opening handshake (a missing subprotocol, an extension nobody
// asked for), a text frame that is not UTF-8, pings without end, a peer that stops reading, a close
// frame with any code and reason. Its certificates come from the simulator's own set (issued at a
// chosen time, so they can be expired), and it can be made to offer only TLS 1.1. One client at a
// time; the event loop of the test's thread runs it.

#include "core/stream/EndpointURL.h"
#include "tools/sim/SimulatorCertificates.h"

#include <QAbstractSocket>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdint>
#include <functional>
#include <string>

namespace skelda::testing {

struct RawTlsWebSocketServerOptions {
    // When the certificates were issued (Unix seconds); 0: now. They are valid for a year.
    std::int64_t certificatesIssuedAt = 0;
    // Every IPv4 address rather than 127.0.0.1 alone (so 127.0.0.2 reaches it too).
    bool everyAddress = false;
    // The server offers TLS 1.1 and nothing newer.
    bool tls11Only = false;
    // The answer to the opening handshake for the client's Sec-WebSocket-Accept value; empty:
    // a 101 that confirms the subprotocol and nothing else.
    std::function<QByteArray(const QByteArray& accept)> answer;
};

class RawTlsWebSocketServer {
public:
    using Options = RawTlsWebSocketServerOptions;

    static constexpr const char* subprotocol = "skelda.nlos.track.v1";

    // The head of a 101 with `extraHeaders` (each ending in CR LF) before its blank line.
    static QByteArray switchingProtocols(const QByteArray& accept, const QByteArray& extraHeaders) {
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " +
               accept + "\r\n" + extraHeaders + "\r\n";
    }

    RawTlsWebSocketServer() : RawTlsWebSocketServer(Options()) {}
    explicit RawTlsWebSocketServer(Options options) : options_(std::move(options)) {
        const std::int64_t issuedAt = options_.certificatesIssuedAt != 0 ? options_.certificatesIssuedAt
                                                                         : QDateTime::currentSecsSinceEpoch();
        auto certificates =
            sim::SimulatorCertificates::ensure(directory_.path() + QStringLiteral("/tls"), issuedAt);
        if (!certificates) {
            error_ = certificates.error();
            return;
        }
        QFile keyFile(certificates->serverKeyPath);
        if (!keyFile.open(QIODevice::ReadOnly)) {
            error_ = QStringLiteral("server key unreadable");
            return;
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(QSslCertificate::fromPath(certificates->serverCertificatePath));
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey));
        if (options_.tls11Only) {
            // OpenSSL 3 allows TLS 1.1 only at security level 0.
            tls.setProtocol(QSsl::AnyProtocol);
            tls.setBackendConfigurationOption("MinProtocol", QByteArray("TLSv1.1"));
            tls.setBackendConfigurationOption("MaxProtocol", QByteArray("TLSv1.1"));
            tls.setBackendConfigurationOption("CipherString", QByteArray("DEFAULT@SECLEVEL=0"));
        }
        server_.setSslConfiguration(tls);
        clientTls_ = QSslConfiguration::defaultConfiguration();
        clientTls_.addCaCertificates(QSslCertificate::fromPath(certificates->caCertificatePath));
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
            socket_ = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
            QObject::connect(socket_, &QIODevice::readyRead, socket_, [this] { onRead(); });
        });
        started_ = server_.listen(options_.everyAddress ? QHostAddress::AnyIPv4 : QHostAddress::LocalHost);
        if (!started_) {
            error_ = server_.errorString();
        }
    }

    bool started() const { return started_; }
    const QString& error() const { return error_; }
    bool upgraded() const { return upgraded_; }
    // The code of the client's close frame; 0 before one arrived.
    int closeCode() const { return closeCode_; }
    // The client's opening handshake as received.
    const QByteArray& request() const { return request_; }
    // The default client configuration plus the server's CA as one more trust anchor.
    const QSslConfiguration& clientTls() const { return clientTls_; }
    EndpointURL endpoint(const std::string& host = "127.0.0.1") const {
        return *EndpointURL::parse("wss://" + host + ":" + std::to_string(server_.serverPort()) +
                                   "/api/v1/nlos/ws");
    }

    // An unmasked frame as a server sends it: final, with this opcode, under 64 KiB.
    void sendFrame(std::uint8_t opcode, const QByteArray& payload) {
        if (socket_) {
            socket_->write(frame(opcode, payload));
        }
    }
    void sendText(const QByteArray& payload) { sendFrame(0x1, payload); }
    void sendClose(std::uint16_t code, const QByteArray& reason) {
        QByteArray payload(2, '\0');
        qToBigEndian(code, payload.data());
        sendFrame(0x8, payload + reason);
    }
    // `count` pings of `payloadBytes` each in one write.
    void sendPings(int count, int payloadBytes = 125) {
        if (socket_) {
            const QByteArray ping = frame(0x9, QByteArray(payloadBytes, 'p'));
            socket_->write(ping.repeated(count));
        }
    }
    // From now on nothing more is read: what the client sends piles up in its own buffers.
    void stopReading() {
        if (socket_) {
            QObject::disconnect(socket_, &QIODevice::readyRead, socket_, nullptr);
            socket_->setReadBufferSize(1);
            socket_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        }
    }
    // What the server has not yet handed to the kernel.
    qint64 unsent() const { return socket_ ? socket_->bytesToWrite() + socket_->encryptedBytesToWrite() : 0; }
    bool clientConnected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

private:
    static QByteArray frame(std::uint8_t opcode, const QByteArray& payload) {
        QByteArray out;
        out.append(static_cast<char>(0x80 | opcode));
        if (payload.size() < 126) {
            out.append(static_cast<char>(payload.size()));
        } else {
            out.append(static_cast<char>(126));
            out.append(static_cast<char>((payload.size() >> 8) & 0xFF));
            out.append(static_cast<char>(payload.size() & 0xFF));
        }
        return out + payload;
    }

    void onRead() {
        buffer_.append(socket_->readAll());
        if (!upgraded_) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            request_ = buffer_.left(end + 4);
            QByteArray key;
            for (const QByteArray& line : request_.split('\n')) {
                if (line.toLower().startsWith("sec-websocket-key:")) {
                    key = line.mid(18).trimmed();
                }
            }
            buffer_.remove(0, end + 4);
            const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                               QCryptographicHash::Sha1)
                                          .toBase64();
            socket_->write(options_.answer
                               ? options_.answer(accept)
                               : switchingProtocols(accept, QByteArray("Sec-WebSocket-Protocol: ") +
                                                                subprotocol + "\r\n"));
            upgraded_ = true;
        }
        // A client frame is masked; a close frame's payload starts with the code.
        if (buffer_.size() >= 8 && static_cast<unsigned char>(buffer_[0]) == 0x88) {
            const auto byte = [&](int i) { return static_cast<unsigned char>(buffer_[i]); };
            closeCode_ = ((byte(6) ^ byte(2)) << 8) | (byte(7) ^ byte(3));
        }
    }

    Options options_;
    QTemporaryDir directory_;
    QSslServer server_;
    QSslConfiguration clientTls_;
    QPointer<QSslSocket> socket_;
    QByteArray buffer_;
    QByteArray request_;
    QString error_;
    bool started_ = false;
    bool upgraded_ = false;
    int closeCode_ = 0;
};

} // namespace skelda::testing
