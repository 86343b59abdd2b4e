/*
 * Adds, lists and removes private trust anchors in a TrustAnchorStore from one command line. The
 * first argument picks the action, and the checks run from usage to store before list, add or
 * remove touches an anchor. Results go to the out stream and problems to the err stream, and each
 * action returns the exit status. The overload without a store supplies the default store and the
 * standard streams, so the logic itself can run over others.
 */
#include "tools/TrustCommand.h"

#include "platform/stream/TrustAnchorStore.h"
#include "tools/CommandLine.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

namespace skelda::tools {
namespace {

constexpr int exitDone = 0;
constexpr int exitRefused = 1;
constexpr int exitUsage = 2;

// From the command line's one table, which also makes the manual page and the completion.
const std::string usage = CommandLine::commandHelp("trust");

std::string text(const QString& value) {
    return value.toStdString();
}

// One line per anchor, shared by the three actions. The expiry day is taken in UTC, so the output
// does not change with the machine's time zone.
std::string describe(const TrustAnchor& anchor) {
    return text(anchor.fingerprint()) + "  " + text(anchor.subject()) + "  expires " +
           text(anchor.certificate.expiryDate().toUTC().toString(QStringLiteral("yyyy-MM-dd")));
}

// Prints the full help after the message, and returns the status for the caller to pass on.
int usageError(std::ostream& err, std::string_view message) {
    err << "skelda-nlos trust: " << message << "\n\n" << usage;
    return exitUsage;
}

// A refused or unreadable folder, as the command names it: where it is and what is wrong.
std::string folderProblem(const TrustAnchorStore& store, const TrustAnchorError& error) {
    // The problem text follows the folder's path directly, so it has to read as the rest of a
    // sentence that starts with the folder.
    return "the trust anchor folder " + text(store.directory()) + " " + text(error.problem());
}

// Reports from the widest problem to the narrowest: the folder, then refused files, then unusable
// ones, then the anchors themselves.
int list(TrustAnchorStore& store, std::ostream& out, std::ostream& err) {
    const TrustAnchorStore::Listing found = store.listing();
    // A problem with the folder itself ends the listing here, before any file in it is mentioned.
    if (found.folder) {
        err << "skelda-nlos trust: " << folderProblem(store, *found.folder)
            << "; no anchor in it is trusted and no connection is opened\n";
        return exitRefused;
    }
    // A refused file does not hide the anchors that were read: they are still printed below, but
    // the exit status becomes 1.
    for (const TrustAnchorError& refused : found.refused) {
        err << "skelda-nlos trust: refusing " << text(refused.fileName()) << ": it "
            << text(refused.problem()) << "; no connection is opened while it is there\n";
    }
    // Unusable files are only a warning and leave the exit status alone.
    for (const QString& name : found.unusable) {
        err << "skelda-nlos trust: ignoring " << text(name) << ": not a single PEM CA certificate\n";
    }
    // A copy, because found is const and duplicates are erased below. std::unique compares
    // neighbours only, so the erase relies on equal certificates standing side by side in the
    // listing.
    QList<TrustAnchor> anchors = found.anchors;
    if (anchors.isEmpty()) {
        err << "skelda-nlos trust: no private trust anchors in " << text(store.directory()) << '\n';
    }
    // Two files holding one certificate (one of them copied in by hand) count once.
    anchors.erase(
        std::unique(anchors.begin(), anchors.end(),
                    [](const TrustAnchor& a, const TrustAnchor& b) { return a.sha256 == b.sha256; }),
        anchors.end());
    for (const TrustAnchor& anchor : anchors) {
        out << describe(anchor) << '\n';
    }
    // An empty store is not a failure: with nothing refused, the status is 0 even when no anchor
    // was printed.
    return found.refused.isEmpty() ? exitDone : exitRefused;
}

// What add and remove say when the folder stops them: its problem where it has one.
std::string refusal(const TrustAnchorStore& store, const TrustAnchorError& error, std::string_view outcome) {
    // These cases concern the folder, so the message names it and adds the outcome, as in "...;
    // nothing was removed". Other errors describe themselves, and the outcome text is dropped.
    if (error.isRefusal() || error.errorCase() == TrustAnchorError::Case::folderUnreadable) {
        return folderProblem(store, error) + "; " + std::string(outcome);
    }
    return text(error.errorDescription());
}

int add(TrustAnchorStore& store, std::string_view file, std::ostream& out, std::ostream& err) {
    // A file argument arrives as raw bytes in the system's file name encoding, which decodeName
    // turns into Qt's form.
    const QString path = QFile::decodeName(QByteArray(file.data(), static_cast<qsizetype>(file.size())));
    // Has to be read before the add: afterwards the new anchor would be in the list too, and every
    // add would report "already trusted".
    const auto before = store.list();
    const auto added = store.add(path);
    if (!added) {
        // A refusal is worded around the folder; for other errors the file the user named goes in
        // front.
        if (added.error().isRefusal()) {
            err << "skelda-nlos trust: " << refusal(store, added.error(), "nothing was added") << '\n';
        } else {
            err << "skelda-nlos trust: " << file << ": " << text(added.error().errorDescription()) << '\n';
        }
        return exitRefused;
    }
    // Adding is idempotent; say so rather than pretend something changed.
    const bool wasTrusted = std::any_of(before.begin(), before.end(), [&](const TrustAnchor& anchor) {
        return anchor.sha256 == added->sha256;
    });
    out << (wasTrusted ? "already trusted " : "added ") << describe(*added) << '\n';
    return exitDone;
}

// The store does the matching and returns the removed anchor, so the confirmation can show its
// subject and expiry as well as the fingerprint the user typed.
int remove(TrustAnchorStore& store, std::string_view fingerprint, std::ostream& out, std::ostream& err) {
    const auto removed =
        store.remove(QString::fromUtf8(fingerprint.data(), static_cast<qsizetype>(fingerprint.size())));
    if (!removed) {
        err << "skelda-nlos trust: " << refusal(store, removed.error(), "nothing was removed") << '\n';
        return exitRefused;
    }
    out << "removed " << describe(*removed) << '\n';
    return exitDone;
}

} // namespace

int runTrustCommand(std::span<const std::string_view> arguments, TrustAnchorStore& store, std::ostream& out,
                    std::ostream& err) {
    if (arguments.empty()) {
        return usageError(err, "missing action");
    }
    const std::string_view action = arguments.front();
    const auto rest = arguments.subspan(1);
    // Help is answered before the store is looked at, so it works even when no data folder is
    // known.
    if (action == "--help" || action == "-h" || action == "help") {
        out << usage;
        return exitDone;
    }
    // Checked ahead of the folder, so a mistyped action is a usage error (2) whatever the state of
    // the store. Past this point the action is one of three, which lets the last lines treat "not
    // add" as remove.
    if (action != "add" && action != "list" && action != "remove") {
        return usageError(err, "unknown action \"" + std::string(action) + "\"");
    }
    if (store.directory().isEmpty()) {
        err << "skelda-nlos trust: the user's data folder is unknown; set XDG_DATA_HOME or HOME\n";
        return exitRefused;
    }
    if (action == "list") {
        if (!rest.empty()) {
            return usageError(err, "list takes no arguments");
        }
        return list(store, out, err);
    }
    if (rest.size() != 1) {
        return usageError(err, action == "add" ? "add takes one FILE" : "remove takes one FINGERPRINT");
    }
    return action == "add" ? add(store, rest.front(), out, err) : remove(store, rest.front(), out, err);
}

int runTrustCommand(std::span<const std::string_view> arguments) {
    // Qt finds its TLS backend, which reads certificates, through the application object.
    std::unique_ptr<QCoreApplication> application;
    // Qt allows one application object per process, so one is made only if the caller has none. It
    // is declared before the store and therefore destroyed after it. The static argc and argv meet
    // Qt's demand that they outlive the object.
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "skelda-nlos";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    TrustAnchorStore store;
    return runTrustCommand(arguments, store, std::cout, std::cerr);
}

} // namespace skelda::tools
