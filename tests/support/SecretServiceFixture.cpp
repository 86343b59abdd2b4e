/*
 * Brings up a private D-Bus session bus and a GNOME Keyring on it, once per process, and takes
 * both down again. The start runs in a fixed order: folders, bus, the address read from the bus's
 * pipe, keyring, password through a second pipe, a wait until the default collection answers, and
 * last the process's own session bus connection. Each step needs what the one before produced.
 * Process ids, the folder and the connection are stored in the object as soon as they exist, so
 * the same teardown serves a start that failed halfway and a normal exit.
 */
#include "tests/support/SecretServiceFixture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <memory>
#include <poll.h>
#include <random>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace skelda::testing {

namespace {

using namespace std::chrono_literals;
// Applied separately to the wait for the bus address and the wait for the keyring, so a slow start
// can take about twice this long before it fails.
constexpr auto startTimeout = 15s;

// Reads errno, so call it directly after the call that failed.
std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Sole owner of a descriptor. It is built in place from a raw number, since a copy would close the
// same number twice; reset() may be repeated because it leaves -1 behind.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() noexcept {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
};

// The executable `name` resolves to on PATH, as execvp would find it.
std::string resolve(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t begin = 0;
    // Without a further colon the min() clamps the end to the string's size, and the next begin
    // lies past it. For "/a:/b" the pieces are 0 to 2 and 3 to 5, then begin is 6 and the loop
    // ends.
    while (begin <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', begin), directories.size());
        const std::string candidate = directories.substr(begin, end - begin) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        begin = end + 1;
    }
    return {};
}

// Starts `argv` with stdin, stdout and stderr redirected and exactly the environment `env`. The
// child is killed when the thread that started it ends, so a crashed test leaves no daemon behind.
Expected<pid_t, std::string> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   int stdinFd, int stdoutFd, int stderrFd) {
    // Resolved before the fork because execve does not search PATH and the search allocates
    // memory, which the child must not do. It also lets a missing program be reported by name
    // instead of as exit code 127.
    const std::string program = resolve(argv.front());
    if (program.empty()) {
        return unexpected(argv.front() + " is not installed (not found on PATH)");
    }
    // These arrays only point into the strings of `argv` and `env`, which outlive the exec; both
    // need a closing null pointer. They too are filled before the fork to keep allocation out of
    // the child.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    // Taken before the fork so the child can compare it with getppid(): if the parent died before
    // prctl took effect, no death signal would come, and the child exits by itself.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return unexpected(systemError("cannot start " + argv.front()));
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent ||
            ::dup2(stdinFd, STDIN_FILENO) < 0 || ::dup2(stdoutFd, STDOUT_FILENO) < 0 ||
            ::dup2(stderrFd, STDERR_FILENO) < 0) {
            ::_exit(127);
        }
        ::execve(program.c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Does not block. A true result has also reaped the child, so its pid must not be signalled
// afterwards: the kernel may give the number to another process.
bool exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// SIGTERM, then SIGKILL if the process is still there after a grace period; always reaped.
void terminate(pid_t& pid) noexcept {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    // The wait polls every 10 ms for up to 5 seconds. A waitpid error ends it as well, since only
    // 0 means the child is still running. The caller's pid becomes -1, which makes a second call
    // do nothing.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid = -1;
}

// The bus prints its address, then a line break, on the pipe.
Expected<std::string, std::string> readAddress(int fd, pid_t bus) {
    std::string address;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (address.find('\n') == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return unexpected(std::string("dbus-daemon did not print its address in time"));
        }
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline and an early death of the daemon are
        // noticed even when nothing is written.
        if (::poll(&p, 1, 100) <= 0) {
            if (exited(bus)) {
                return unexpected(std::string("dbus-daemon exited before printing its address"));
            }
            continue;
        }
        char buffer[256];
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return unexpected(std::string("dbus-daemon closed its output before printing its address"));
        }
        // One read may deliver only part of the line, so pieces are collected until the line break
        // shows up; it and anything after it are cut off below.
        address.append(buffer, static_cast<std::size_t>(n));
    }
    address.resize(address.find('\n'));
    return address;
}

// 32 characters of 4 random bits each give 128 bits, in plain ASCII without a line break.
std::string randomPassword() {
    std::random_device random;
    std::string password;
    for (int i = 0; i < 32; ++i) {
        password += "0123456789abcdef"[random() % 16];
    }
    return password;
}

// True once the Secret Service owns its name and its default collection exists.
bool keyringReady(GDBusConnection* bus) {
    // Asks which collection the alias "default" stands for; the service answers "/" when there is
    // none. The call forbids auto-start, so polling cannot make the bus launch another daemon, and
    // it gives up after one second. An error just means not ready yet.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.Secret.Service", "ReadAlias",
                                                  g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
    if (reply == nullptr) {
        g_error_free(error);
        return false;
    }
    const gchar* path = nullptr;
    // "&o" borrows the string from the reply, so the comparison has to come before the unref.
    g_variant_get(reply, "(&o)", &path);
    const bool ready = std::strcmp(path, "/") != 0;
    g_variant_unref(reply);
    return ready;
}

} // namespace

Expected<SecretServiceFixture*, std::string> SecretServiceFixture::shared() {
    // The initializer below runs once, even with concurrent first calls, and its result is kept,
    // so a failed start is not tried again. The daemons die with the thread that makes the first
    // call, so that thread must last as long as the fixture is used.
    static std::unique_ptr<SecretServiceFixture> fixture;
    static Expected<void, std::string> started = [] {
        fixture.reset(new SecretServiceFixture());
        auto result = fixture->start();
        if (!result) {
            fixture->stop();
        }
        return result;
    }();
    if (!started) {
        return unexpected(started.error());
    }
    return fixture.get();
}

SecretServiceFixture::~SecretServiceFixture() {
    stop();
}

Expected<void, std::string> SecretServiceFixture::start() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/skelda-secrets-XXXXXX";
    // mkdtemp replaces the X's in place, hence the writable string. root_ is set only after it
    // succeeds, so teardown deletes only a folder created here.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return unexpected(systemError("cannot create a temporary folder"));
    }
    root_ = pattern;
    const std::string home = root_ + "/home";
    const std::string data = root_ + "/data";
    const std::string runtime = root_ + "/runtime";
    for (const auto& dir : {home, data, runtime}) {
        if (::mkdir(dir.c_str(), 0700) != 0) {
            return unexpected(systemError("cannot create " + dir));
        }
    }
    const char* path = std::getenv("PATH");
    // The daemons get these variables and no others, which keeps the user's bus address and
    // keyring folders out of their reach.
    const std::vector<std::string> baseEnv = {
        std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
        "HOME=" + home,
        "XDG_DATA_HOME=" + data,
        "XDG_RUNTIME_DIR=" + runtime,
        "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_CACHE_HOME=" + home + "/.cache",
        "LANG=C.UTF-8",
    };

    // Close-on-exec keeps the originals out of the daemons; the copies dup2 makes in the child
    // lack that flag and survive the exec.
    Fd devNull{::open("/dev/null", O_RDWR | O_CLOEXEC)};
    Fd busLog{::open((root_ + "/dbus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    Fd keyringLog{::open((root_ + "/keyring.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (devNull.fd < 0 || busLog.fd < 0 || keyringLog.fd < 0) {
        return unexpected(systemError("cannot open the daemons' log files"));
    }

    // The session bus, listening in our own folder.
    int addressPipe[2];
    if (::pipe2(addressPipe, O_CLOEXEC) != 0) {
        return unexpected(systemError("pipe"));
    }
    Fd addressRead{addressPipe[0]};
    Fd addressWrite{addressPipe[1]};
    std::vector<std::string> busArgv = {"dbus-daemon", "--nofork", "--nopidfile", "--print-address=1",
                                        "--address=unix:dir=" + runtime};
    if (activationDisabled_) {
        // The session bus's own policy without its service folders: nothing is started on demand.
        const std::string config = root_ + "/bus.conf";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the daemon reads it. The --address option takes precedence over the listen
        // element.
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               "  \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><keep_umask/><listen>unix:tmpdir=/tmp</listen>"
               "<auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        busArgv.insert(busArgv.begin() + 1, "--config-file=" + config);
    } else {
        busArgv.insert(busArgv.begin() + 1, "--session");
    }
    auto bus = spawn(busArgv, baseEnv, devNull.fd, addressWrite.fd, busLog.fd);
    if (!bus) {
        return unexpected(bus.error());
    }
    busPid_ = *bus;
    // With the parent's write end closed, the daemon holds the only one, and the read reports end
    // of file if it dies.
    addressWrite.reset();
    auto address = readAddress(addressRead.fd, busPid_);
    if (!address) {
        return unexpected(address.error());
    }
    busAddress_ = *address;

    // The keyring reads the login password from its standard input and unlocks with it.
    auto keyringEnv = baseEnv;
    keyringEnv.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    int passwordPipe[2];
    if (::pipe2(passwordPipe, O_CLOEXEC) != 0) {
        return unexpected(systemError("pipe"));
    }
    Fd passwordRead{passwordPipe[0]};
    Fd passwordWrite{passwordPipe[1]};
    auto keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                         keyringEnv, passwordRead.fd, devNull.fd, keyringLog.fd);
    if (!keyring) {
        return unexpected(keyring.error());
    }
    keyringPid_ = *keyring;
    passwordRead.reset();
    const std::string password = randomPassword();
    // The 32 bytes fit into the empty pipe, so this write does not wait for the daemon to read.
    if (::write(passwordWrite.fd, password.data(), password.size()) !=
        static_cast<ssize_t>(password.size())) {
        return unexpected(systemError("cannot hand the keyring its password"));
    }
    // Closing the last write end gives the daemon the end of file that marks where the password
    // stops.
    passwordWrite.reset();

    // Wait on a private connection, so the process's shared session bus is not opened early.
    GError* error = nullptr;
    GDBusConnection* probe = g_dbus_connection_new_for_address_sync(
        busAddress_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (probe == nullptr) {
        std::string message = std::string("cannot connect to the private bus: ") + error->message;
        g_error_free(error);
        return unexpected(message);
    }
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    bool ready = false;
    while (!(ready = keyringReady(probe))) {
        if (exited(keyringPid_)) {
            // exited() has already reaped it, so teardown must not signal this pid.
            keyringPid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    g_dbus_connection_close_sync(probe, nullptr, nullptr);
    g_object_unref(probe);
    if (!ready) {
        return unexpected("gnome-keyring-daemon did not offer an unlocked default collection; see " + root_ +
                          "/keyring.log");
    }

    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
    // GLib ends the process when its shared session bus closes; at teardown it will.
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (session == nullptr) {
        std::string message = std::string("cannot open the session bus: ") + error->message;
        g_error_free(error);
        return unexpected(message);
    }
    g_dbus_connection_set_exit_on_close(session, FALSE);
    // Holds the reference from g_bus_get_sync until stop() releases it.
    sessionBus_ = session;
    return {};
}

// Waits for the killed daemon, so it is gone on return. The pid is cleared, so a repeated call or
// the later teardown skips it.
void SecretServiceFixture::killKeyring() noexcept {
    if (keyringPid_ > 0) {
        ::kill(keyringPid_, SIGKILL);
        int status = 0;
        ::waitpid(keyringPid_, &status, 0);
        keyringPid_ = -1;
    }
}

// The order matters: libsecret lets go of its service first, then the connection closes, then the
// keyring ends before the bus it talks to, and the folder goes last because the daemons use files
// in it. Each part is skipped or harmless when it was never set up, and the fields are cleared, so
// the destructor can run this again after a failed start.
void SecretServiceFixture::stop() noexcept {
    secret_service_disconnect();
    if (sessionBus_ != nullptr) {
        auto* session = static_cast<GDBusConnection*>(sessionBus_);
        g_dbus_connection_close_sync(session, nullptr, nullptr);
        g_object_unref(session);
        sessionBus_ = nullptr;
    }
    terminate(keyringPid_);
    terminate(busPid_);
    if (!root_.empty()) {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // this noexcept function would end the process.
        std::filesystem::remove_all(root_, ignored);
        root_.clear();
    }
}

} // namespace skelda::testing
