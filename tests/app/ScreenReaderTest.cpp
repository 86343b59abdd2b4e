// What a screen reader is told: the announcements (once per change, in order, with the evidence of
// each connection and the run's countdown), the announcer's notifications, and how the endpoint
// and token fields read. Orca itself hears them in tests/accessibility/orca_test.py.

#include "QuickHarness.h"
#include "app/Announcer.h"
#include "app/presentation/ScreenAnnouncements.h"
#include "tests/support/DisplayFrames.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace skelda {
namespace {

using testing::QuickHarness;
using enum VisibleDepthRunState;

// Both arguments must match those given to frameStatus in the same step, since the track count
// inside the frame and the one in the status text are set separately and nothing here ties them
// together.
FrameValue frame(NLOSSource source, std::uint64_t sequence, std::size_t trackCount) {
    return FrameValue(
        messages::displayFrame({.source = source, .sequence = sequence, .trackCount = trackCount}));
}

// The text differs for every sequence number, so a step that expects silence between two frames
// shows that a changed string alone is not enough to be spoken. Frame 2 with 3 tracks gives
// "Validated frame 2 with 3 displayable track(s)."
QString frameStatus(std::uint64_t sequence, std::size_t trackCount) {
    return QStringLiteral("Validated frame %1 with %2 displayable track(s).").arg(sequence).arg(trackCount);
}

// One turn of the event loop: the changes made in it and what is announced after it.
struct Step {
    const char* what;
    // May call several setters; play flushes once after all of them, so they count as changes of
    // the same turn.
    std::function<void(ScreenAnnouncements&)> change;
    // The complete list in spoken order. An empty list asserts silence, not that the step is
    // unchecked.
    QStringList heard;
};

// As the model sets them for one stream event (state, frame, then status).
std::function<void(ScreenAnnouncements&)> event(ConnectionState state, FrameValue shown, QString status) {
    // Captured by copy, because the closure is stored in a Step and runs in play, long after the
    // arguments of this call are gone.
    return [=](ScreenAnnouncements& announcements) {
        announcements.setConnectionState(state);
        // The frame is set before its status, yet the steps expect the status to be heard first
        // and the evidence after it, so the spoken order does not simply follow the order of the
        // setters.
        announcements.setFrame(shown);
        announcements.setStatusMessage(status);
    };
}

// Runs all steps on one object, each starting from the state the step before left behind. Moving,
// removing or inserting a step can therefore change what the later ones should hear.
void play(ScreenAnnouncements& announcements, const std::vector<Step>& steps) {
    QSignalSpy spy(&announcements, &ScreenAnnouncements::announcement);
    for (const Step& step : steps) {
        // Drops what the previous step was heard to say, so that each comparison covers one step
        // alone.
        spy.clear();
        step.change(announcements);
        // Stands in for the turn of the event loop, which lets these tests run without waiting.
        // Signals emitted during the change itself would be collected as well.
        announcements.flush();
        QStringList heard;
        for (const QList<QVariant>& arguments : spy) {
            heard.append(arguments.at(0).toString());
        }
        // An expectation rather than an assertion: the remaining steps still run after a mismatch,
        // and the step's label tells which one failed.
        EXPECT_EQ(heard, step.heard) << step.what;
    }
}

// Sets the starting texts before componentComplete, which is called by hand because no QML engine
// creates the object here. The first step of the status test relies on this order: it changes
// nothing and expects silence. Returns its own argument, so the call can be passed straight to
// play while the test keeps ownership.
ScreenAnnouncements& started(ScreenAnnouncements& announcements) {
    announcements.setStatusMessage(QStringLiteral("Disconnected; no track evidence is displayed."));
    announcements.setValidationMessage(QStringLiteral("Ready for an explicit local validation run."));
    announcements.componentComplete();
    return announcements;
}

// One story over two connections. The evidence is expected with the first frame of a connection
// and when it changes, but not when frames resume after a rejection. The frame status is expected
// when the track count changes or frames start again, so live frame 6, still with 2 tracks, yields
// the evidence alone.
TEST(ScreenAnnouncementsTest, EveryStatusChangeOnceAndTheEvidenceOfEachConnection) {
    using enum ConnectionState;
    using enum NLOSSource;
    const QString hidden = QStringLiteral("Disconnected; all tracks are hidden.");
    const QString stale = QStringLiteral("Frame is stale and was hidden.");
    ScreenAnnouncements announcements;
    play(
        started(announcements),
        {
            {"nothing changed", [](ScreenAnnouncements&) {}, {}},
            {"connecting",
             event(connecting, {}, QStringLiteral("Opening authenticated secure stream…")),
             {"Opening authenticated secure stream…"}},
            {"acknowledged",
             event(connected, {}, QStringLiteral("Secure stream connected; waiting for validated evidence.")),
             {"Secure stream connected; waiting for validated evidence."}},
            {"first frame",
             event(connected, frame(synthetic, 1, 3), frameStatus(1, 3)),
             {frameStatus(1, 3), "SYNTHETIC, L0_SYNTHETIC"}},
            {"next frames, same count",
             [](ScreenAnnouncements& a) {
                 // Two frames in one turn, both with the 3 tracks already announced: the sequence
                 // moves from 1 to 3 and nothing is said.
                 event(connected, frame(synthetic, 2, 3), frameStatus(2, 3))(a);
                 event(connected, frame(synthetic, 3, 3), frameStatus(3, 3))(a);
             },
             {}},
            {"the count changes",
             event(connected, frame(synthetic, 4, 2), frameStatus(4, 2)),
             {frameStatus(4, 2)}},
            {"a rejection", event(blocked, {}, stale), {stale}},
            {"frames again, evidence unchanged",
             event(connected, frame(synthetic, 5, 2), frameStatus(5, 2)),
             {frameStatus(5, 2)}},
            {"the evidence changes",
             event(connected, frame(live, 6, 2), frameStatus(6, 2)),
             {"LIVE VERIFIED, L2_CALIBRATED"}},
            {"a fatal end: both statuses, in order",
             [&](ScreenAnnouncements& a) {
                 // Two statuses set before a single flush. Keeping just the latest value would
                 // lose the rejection, so both have to be queued in order.
                 event(blocked, {}, stale)(a);
                 event(disconnected, {}, hidden)(a);
             },
             {stale, hidden}},
            {"the next connection's first frame",
             [](ScreenAnnouncements& a) {
                 // Evidence and track count equal those of live frame 6, yet both are spoken
                 // again, because the disconnect in the step before ended the connection they were
                 // announced for.
                 event(connecting, {}, QStringLiteral("Opening authenticated secure stream…"))(a);
                 event(connected, frame(live, 1, 2), frameStatus(1, 2))(a);
             },
             {"Opening authenticated secure stream…", frameStatus(1, 2), "LIVE VERIFIED, L2_CALIBRATED"}},
            {"a replayed frame speaks its watermark",
             event(connected, frame(replay, 2, 2), frameStatus(2, 2)),
             {"REPLAY, L1_MEASURED"}},
        });
}

TEST(ScreenAnnouncementsTest, AFailureReasonIsSpokenWithItsStatus) {
    const QString ended = QStringLiteral("Secure stream ended; all tracks were hidden.");
    const QString hidden = QStringLiteral("Disconnected; all tracks are hidden.");
    const QString expired = QStringLiteral("The certificate has expired");
    ScreenAnnouncements announcements;
    play(started(announcements),
         {
             {"status, then its reason",
              [&](ScreenAnnouncements& a) {
                  // The two setters yield a single announcement, status first, joined by a space.
                  a.setStatusMessage(ended);
                  a.setStatusReason(expired);
              },
              {ended + " " + expired}},
             {"reason, then its status",
              [&](ScreenAnnouncements& a) {
                  // The status in force is still the one from the previous step. The reason must
                  // wait for the flush and join the new status, or it would be spoken with the old
                  // one.
                  a.setStatusReason(QStringLiteral("Connection refused"));
                  a.setStatusMessage(hidden);
              },
              {hidden + " Connection refused"}},
             {"a reason alone, under the status heard",
              [](ScreenAnnouncements& a) { a.setStatusReason("Host not found"); },
              {hidden + " Host not found"}},
             {"the same again", [](ScreenAnnouncements& a) { a.setStatusReason("Host not found"); }, {}},
             {"a failure and the end it caused: the reason once",
              [&](ScreenAnnouncements& a) {
                  // Four setter calls, two announcements. The reason is already spoken with the
                  // first status and is unchanged when the second arrives, so the second is heard
                  // bare.
                  a.setStatusMessage(ended);
                  a.setStatusReason(expired);
                  a.setStatusMessage(hidden);
                  a.setStatusReason(expired);
              },
              {ended + " " + expired, hidden}},
         });
}

TEST(ScreenAnnouncementsTest, TheRunsWordsTextsAndATenSecondCountdown) {
    const QString waiting = QStringLiteral("Waiting for camera permission. No image will be saved.");
    const QString calibrating = QStringLiteral("Calibration: point at a visible textured surface.");
    const QString scanning = QStringLiteral("Wall scan: keep the visible wall in frame.");
    const QString failed =
        QStringLiteral("The depth camera's frame stream stopped before this phase completed.");
    // Builds the change that enters a phase. The expected word carries the seconds for calibration
    // and the wall scan, as in "CALIBRATION 15S", but not for the permission phase, although that
    // is given 15 seconds too.
    auto phase = [](VisibleDepthRunState state, qint64 seconds, QString message) {
        return [=](ScreenAnnouncements& a) {
            a.setRunState(state);
            a.setPhaseSecondsRemaining(seconds);
            a.setValidationMessage(message);
        };
    };
    // Sets all the given seconds within one turn, so a step hears at most one countdown for them.
    // What matters is passing a multiple of ten: 11 then 8 passes ten and speaks the 8 actually
    // left, while 9, 8, 5, 1 after a spoken ten stays silent.
    auto tick = [](std::vector<qint64> seconds) {
        return [=](ScreenAnnouncements& a) {
            for (const qint64 left : seconds) {
                a.setPhaseSecondsRemaining(left);
            }
        };
    };
    ScreenAnnouncements announcements;
    play(started(announcements),
         {
             {"permission", phase(requestingPermission, 15, waiting), {"PERMISSION", waiting}},
             {"calibration", phase(calibration, 15, calibrating), {"CALIBRATION 15S", calibrating}},
             {"down to eleven", tick({14, 13, 12, 11}), {}},
             {"ten", tick({10}), {"10 seconds remaining"}},
             {"down to one", tick({9, 8, 5, 1}), {}},
             {"the wall scan", phase(wallScan, 30, scanning), {"WALL SCAN 30S", scanning}},
             {"twenty", tick({29, 25, 21, 20}), {"20 seconds remaining"}},
             {"a late clock jumps past ten", tick({11, 8}), {"8 seconds remaining"}},
             {"the end of the phase is not a countdown", tick({0}), {}},
             {"a failure: its word and its reason",
              [&](ScreenAnnouncements& a) {
                  // The qualified name is needed here: the local string called failed hides the
                  // enumerator that the using declaration brings in.
                  a.setRunState(VisibleDepthRunState::failed);
                  a.setValidationMessage(failed);
              },
              {"FAILED", failed}},
             {"the seconds of a run that ended", tick({7}), {}},
         });
}

// In QML, changes made one after another are announced when the event loop turns, the starting
// values never; the announcer's notifications carry each text, the earlier ones kept.
TEST(AnnouncerTest, NotificationsOfAHiddenStatusBarCarryEachAnnouncement) {
    // The status is bound to a property of the root, so the test changes it from C++ through the
    // window, and the signal handler passes each text on to the announcer as the application would
    // see it in QML.
    QuickHarness harness(QStringLiteral(R"(
        property string status: "Disconnected; no track evidence is displayed."
        ScreenAnnouncements {
            statusMessage: root.status
            onAnnouncement: text => announcer.announce(text)
        }
        Announcer { id: announcer; objectName: "announcer" }
    )"),
                         200, 200);
    auto* announcer = harness.find<Announcer>(QStringLiteral("announcer"));
    // Reads the name through the accessibility interface, the route assistive technology takes,
    // instead of a property of the item.
    auto name = [](QQuickItem* item) {
        return QAccessible::queryAccessibleInterface(item)->text(QAccessible::Name);
    };
    // Lets the event loop run first. Without this wait the empty name below would prove nothing,
    // as a deferred announcement would not have had its chance yet.
    QTest::qWait(10);
    EXPECT_EQ(name(announcer->latestNotification()), "") << "the starting status is not announced";

    // No event loop turn lies between the two assignments, so both texts are pending together and
    // the later one must end up in the latest notification.
    harness.window().setProperty("status", QStringLiteral("Opening authenticated secure stream…"));
    harness.window().setProperty("status",
                                 QStringLiteral("Secure stream connected; waiting for validated evidence."));
    EXPECT_EQ(name(announcer->latestNotification()), "") << "nothing before the event loop turns";
    // Keeps processing events until the name matches or the time runs out, which gives the
    // deferred announcements their turn.
    QTRY_COMPARE(name(announcer->latestNotification()),
                 QStringLiteral("Secure stream connected; waiting for validated evidence."));

    QAccessibleInterface* notification =
        QAccessible::queryAccessibleInterface(announcer->latestNotification());
    EXPECT_EQ(notification->role(), QAccessible::Notification);
    EXPECT_TRUE(notification->state().invisible);
    ASSERT_NE(notification->parent(), nullptr);
    EXPECT_EQ(notification->parent()->role(), QAccessible::StatusBar);
    EXPECT_TRUE(notification->parent()->state().invisible);
    EXPECT_FALSE(announcer->isVisible());
    // The earlier announcement stays in the notification before.
    const int index = notification->parent()->indexOfChild(notification);
    // An assertion, because the next line reads the child at index - 1; an index of 0, or -1 for a
    // child not found, would leave no earlier notification to read.
    ASSERT_GT(index, 0);
    EXPECT_EQ(notification->parent()->child(index - 1)->text(QAccessible::Name),
              "Opening authenticated secure stream…");

    // An empty text must not replace or follow the last announcement, so the latest notification
    // still carries the earlier words.
    announcer->announce(QString());
    EXPECT_EQ(name(announcer->latestNotification()),
              QStringLiteral("Secure stream connected; waiting for validated evidence."));
}

// A field reads its value on focus: its one line is its whole text, in one run of attributes,
// and the placeholder describes it only while it is empty. The masked field reads its dots.
TEST(FieldAccessibleTest, AFieldReadsItsTextAsOneLineAndItsPlaceholderOnlyWhileEmpty) {
    QuickHarness harness(QStringLiteral(R"(
        Column {
            InstrumentInputModifier {
                objectName: "endpoint"; width: 300
                accessibleFieldName: "Secure WebSocket endpoint"
                placeholderText: "wss://pipeline.example.org/api/v1/nlos/ws"
            }
            InstrumentInputModifier {
                objectName: "token"; width: 300; echoMode: TextInput.Password
                accessibleFieldName: "Pairing token"; placeholderText: "Pairing token"
            }
        }
    )"),
                         320, 200);
    auto* endpoint = harness.find(QStringLiteral("endpoint"));
    // The same interface is kept through the later text changes, so the checks also show that the
    // description follows the current text.
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(endpoint);
    QAccessibleTextInterface* text = field->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(field->text(QAccessible::Name), "Secure WebSocket endpoint");
    EXPECT_EQ(field->text(QAccessible::Description), "wss://pipeline.example.org/api/v1/nlos/ws");

    const QString typed = QStringLiteral("wss://localhost:8443/api/v1/nlos/ws");
    endpoint->setProperty("text", typed);
    EXPECT_EQ(field->text(QAccessible::Description), "");
    const int length = static_cast<int>(typed.size());
    // The start, a middle position and the end. The last offset, 35 for this address, lies one
    // past the final character, where the caret stands after typing.
    for (const int offset : {0, 10, length}) {
        // Starts at -2, a value no check here expects, so a call that leaves the outputs untouched
        // fails instead of passing by chance.
        int start = -2;
        int end = -2;
        EXPECT_EQ(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end), typed) << offset;
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, length);
        // The returned attributes are ignored; the range matters, since a run that ended early
        // would split the line into pieces.
        text->attributes(offset, &start, &end);
        EXPECT_EQ(start, 0) << offset;
        EXPECT_EQ(end, length) << offset;
    }
    int start = -2;
    int end = -2;
    // With the whole text on one line there is no line after it, reported as an empty string and a
    // start of -1.
    EXPECT_EQ(text->textAfterOffset(0, QAccessible::LineBoundary, &start, &end), "");
    EXPECT_EQ(start, -1);
    // Word boundaries keep their ordinary meaning: the first word ends before the colon and is not
    // widened to the whole line.
    EXPECT_EQ(text->textAtOffset(0, QAccessible::WordBoundary, &start, &end), "wss")
        << "words as Qt finds them";

    endpoint->setProperty("text", QString());
    EXPECT_EQ(field->text(QAccessible::Description), "wss://pipeline.example.org/api/v1/nlos/ws");

    auto* token = harness.find(QStringLiteral("token"));
    token->setProperty("text", QStringLiteral("secret-token"));
    QAccessibleTextInterface* masked = QAccessible::queryAccessibleInterface(token)->textInterface();
    // Expected to give 12 masking characters for the 12 typed. The length check below matters,
    // because an empty line would also pass the test that the secret is absent.
    const QString line = masked->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
    EXPECT_EQ(line.size(), QStringLiteral("secret-token").size());
}

} // namespace
} // namespace skelda
