#pragma once

// An AppModel over test services: virtual time (one ManualClock as wall clock, uptime clock and
// timer scheduler of both the stream client and the validation run), the fake depth device, a
// fixed device description and application version, a temporary export base, and either the
// in-memory secure item store or (secureItems null) the real Secret Service.

#include "app/model/AppModel.h"
#include "tests/app/AppModelRecorder.h"
#include "tests/support/FakeDepthDevice.h"
#include "tests/support/InMemorySecureItemStore.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MessageBuilders.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace skelda::testing {

class FakeDeviceInfo final : public DeviceInfo {
public:
    FakeDeviceInfo(std::string model, std::string name, std::string version)
        : model_(std::move(model)), name_(std::move(name)), version_(std::move(version)) {}

    std::string modelName() const override { return model_; }
    std::string systemName() const override { return name_; }
    std::string systemVersion() const override { return version_; }

private:
    std::string model_;
    std::string name_;
    std::string version_;
};

struct AppModelHarnessOptions {
    // Null: the real Secret Service (start SecretServiceFixture first).
    std::shared_ptr<SecureItemStore> secureItems = std::make_shared<InMemorySecureItemStore>();
    std::optional<QSslConfiguration> tls;
    // The depth device: a LiDAR device whose camera is already authorized.
    std::shared_ptr<FakeCapabilitySource> capabilities = std::make_shared<FakeCapabilitySource>();
    std::shared_ptr<FakeCameraAccess> camera = std::make_shared<FakeCameraAccess>();
};

inline AppModelHarnessOptions onDevice(std::shared_ptr<FakeCapabilitySource> capabilities) {
    AppModelHarnessOptions options;
    options.capabilities = std::move(capabilities);
    return options;
}
inline AppModelHarnessOptions withCamera(std::shared_ptr<FakeCameraAccess> camera) {
    AppModelHarnessOptions options;
    options.camera = std::move(camera);
    return options;
}
// The real Secret Service, and a TLS configuration for the test server.
inline AppModelHarnessOptions overSecretService(QSslConfiguration tls) {
    AppModelHarnessOptions options;
    options.secureItems = nullptr;
    options.tls = std::move(tls);
    return options;
}

class AppModelHarness {
public:
    static inline const ApplicationVersion version{"2.5.0", "731"};
    static constexpr const char* deviceModel = "Framework Laptop 13";
    static constexpr const char* osText = "Linux 6.1.0-18-amd64";

    explicit AppModelHarness(AppModelHarnessOptions options = {})
        : items(std::dynamic_pointer_cast<InMemorySecureItemStore>(options.secureItems)),
          capabilities(std::move(options.capabilities)), camera(std::move(options.camera)) {
        ensureApplication();
        AppModelServices services;
        services.secureItems = std::move(options.secureItems);
        services.stream.nowUnixMs = clock.wallClock();
        services.stream.scheduler = &clock;
        services.stream.sslConfiguration = std::move(options.tls);
        services.visibleDepth = VisibleDepthServices{
            .capabilities = capabilities,
            .access = camera,
            .frames = frames,
            .thermal = thermal,
            .uptime = clock.uptimeClock(),
            .wallClock = clock.wallClock(),
            .scheduler = &clock,
        };
        services.deviceInfo = std::make_shared<FakeDeviceInfo>(deviceModel, "Linux", "6.1.0-18-amd64");
        services.applicationVersion = version;
        services.exportBaseDirectory = exportBase.path();
        model = std::make_unique<AppModel>(std::move(services));
        recorder = std::make_unique<AppModelRecorder>(*model);
    }

    static void ensureApplication() {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "skelda_app_model_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication application(argc, argv);
        }
    }

    static void drainEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    VisibleDepthValidationSession& session() { return *model->visibleDepthSession(); }

    // Feeds frames at 60 per second, each with an all-valid 1 m depth map and a slow sideways
    // movement, until the run ends or `seconds` of virtual time have passed.
    void runValidation(double seconds = 46.0) {
        const auto map = uniformDepthMap(256, 192, 1.0F);
        const std::uint64_t startMs = clock.nowUnixMs();
        for (std::uint64_t frame = 1; session().isInProgress(); ++frame) {
            const auto dueMs = startMs + static_cast<std::uint64_t>(
                                             std::llround(static_cast<double>(frame) * 1000.0 / 60.0));
            if (static_cast<double>(dueMs - startMs) > seconds * 1000.0) {
                break;
            }
            clock.advance(dueMs - clock.nowUnixMs());
            frames->deliver(depthFrame(100.0 + static_cast<double>(frame) / 60.0,
                                       {0.001F * static_cast<float>(frame), 1.5F, -0.25F}, map));
            drainEvents();
        }
    }

    ManualClock clock{messages::defaultNowUnixMs};
    std::shared_ptr<InMemorySecureItemStore> items; // null over the Secret Service
    std::shared_ptr<FakeCapabilitySource> capabilities;
    std::shared_ptr<FakeCameraAccess> camera;
    std::shared_ptr<FakeDepthFrameSource> frames = std::make_shared<FakeDepthFrameSource>();
    std::shared_ptr<FakeThermalStateSource> thermal = std::make_shared<FakeThermalStateSource>();
    QTemporaryDir exportBase;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<AppModelRecorder> recorder;
};

} // namespace skelda::testing
