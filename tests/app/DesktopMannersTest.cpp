// What a desktop user expects of any window, on the real monitor screen (offscreen): every button
// and link answers a resting pointer, shortened controls show their whole text in a tooltip, texts
// have the edit menu (never copying the token), Ctrl+Q, Ctrl+W and F1 do what they do everywhere,
// About names the version and the bundled parts' licences, and the wheel scrolls by lines.

#include "QtPrinters.h"
#include "ScreenHarness.h"

#include <QClipboard>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace skelda {
namespace {

using testing::ScreenHarness;
using testing::ScreenOptions;

// Brings the window up to date, grabs all of it and cuts out the part the item covers.
// mapRectToScene takes in scrolling and the offsets of the parents, and toAlignedRect rounds
// outwards, so partly covered edge pixels count too. copy() counts image pixels while the
// rectangle is in scene units; the two agree at a device pixel ratio of 1. Any part outside the
// window comes back blank, so an item scrolled out of view would look the same in every grab.
QImage regionOf(ScreenHarness& screen, QQuickItem* item) {
    screen.settle();
    screen.window->update();
    // update() only asks for a repaint; running the event loop for a moment lets the request be
    // handled before the grab.
    QTest::qWait(1);
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return screen.window->grabWindow().copy(area.toAlignedRect());
}

// Walks the visual tree depth first, parents before children. A hidden item ends its branch, while
// a disabled button is left out but its children are still visited. Shown means visible to Qt
// Quick, not inside the window: an item scrolled out of view is still listed. The visitor is a
// std::function because it has to call itself by name.
QList<QQuickItem*> shownButtons(QQuickItem* root) {
    QList<QQuickItem*> found;
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!item->isVisible()) {
            return;
        }
        // The class is matched by name because Qt keeps this base type of its buttons in a private
        // header.
        if (item->inherits("QQuickAbstractButton") && item->isEnabled()) {
            found.append(item);
        }
        for (auto* child : item->childItems()) {
            visit(child);
        }
    };
    visit(root);
    return found;
}

// The one open menu's entry of that name.
QQuickItem* menuEntry(QObject* menu, const char* name) {
    // The search starts at the given menu, so entries such as "copy" that recur in several menus
    // can't be mixed up. A missing entry throws, because gtest's ASSERT macros can't be used in a
    // function that returns a value; gtest reports the exception as a failure of the running test.
    auto* entry = menu->findChild<QQuickItem*>(QString::fromLatin1(name));
    if (entry == nullptr) {
        throw std::runtime_error(std::string("no menu entry ") + name);
    }
    return entry;
}

// The pointer goes to the item's centre before the press, so hover and click agree on the place.
// The item's centre has to lie inside the window.
void rightClick(ScreenHarness& screen, QQuickItem* item) {
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseMove(screen.window.get(), centre);
    QTest::mouseClick(screen.window.get(), Qt::RightButton, Qt::NoModifier, centre);
    screen.settle();
}

TEST(DesktopManners, EveryButtonLinkAndToggleAnswersARestingPointer) {
    ScreenOptions options;
    options.explainerAddress = QStringLiteral("https://skelda.example/explainer");
    options.feedbackAddress = QStringLiteral("https://skelda.example/issues/1690");
    ScreenHarness screen(options);
    // A finished run adds the consent toggle and the export's buttons.
    screen.click("startValidationButton");
    screen.session().cancel();
    screen.settle();
    screen.click("exportConsentToggle");

    const QList<QQuickItem*> buttons = shownButtons(screen.find("content"));
    QStringList names;
    for (QQuickItem* button : buttons) {
        names << button->objectName();
    }
    // These names guard the loop below: with an empty or shortened list it would pass without
    // having tested the buttons that matter. The list is taken after the run has ended and the
    // consent toggle is on, so it can include the controls that appear only then.
    for (const char* expected :
         {"aboutLink", "explainerLink", "feedbackLink", "startValidationButton", "exportConsentToggle",
          "prepareExportButton", "connectButton", "validationFeedbackLink"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected)))
            << expected << ": " << names.join(", ").toStdString();
    }
    for (QQuickItem* button : buttons) {
        // The pointer is parked in the window's corner first, so the reference picture is taken
        // unhovered and doesn't depend on where the previous round left the pointer.
        QTest::mouseMove(screen.window.get(), QPoint(2, 2));
        const QImage away = regionOf(screen, button);
        const QPoint centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mouseMove(screen.window.get(), centre);
        // Two separate checks: the property tells that the control noticed the pointer, the
        // pictures that a user could see it. A control that tracks hovering but draws no
        // difference passes the first and fails the second.
        EXPECT_TRUE(button->property("hovered").toBool()) << button->objectName().toStdString();
        EXPECT_NE(regionOf(screen, button), away)
            << button->objectName().toStdString() << " looks the same hovered";
    }
    // A link takes the pointing hand, a button keeps the arrow (the offscreen platform has no
    // cursor of its own to read, so the hover handler's).
    const auto cursorOver = [&](const char* name) {
        for (auto* handler : screen.find(name)->findChildren<QObject*>()) {
            if (handler->inherits("QQuickHoverHandler")) {
                return handler->property("cursorShape").value<Qt::CursorShape>();
            }
        }
        // A control without a hover handler gives a shape that none of the checks below expects,
        // so it fails instead of passing by default.
        return Qt::BlankCursor;
    };
    EXPECT_EQ(cursorOver("explainerLink"), Qt::PointingHandCursor);
    EXPECT_EQ(cursorOver("aboutLink"), Qt::ArrowCursor);
    EXPECT_EQ(cursorOver("connectButton"), Qt::ArrowCursor);
}

TEST(DesktopManners, ShortControlsAndShortenedTextsShowTheirWholeTextAfterThePause) {
    ScreenOptions options;
    options.width = 320;
    options.height = 900;
    ScreenHarness screen(options);
    auto* aboutTip = screen.window->findChild<QObject*>(QStringLiteral("aboutLinkToolTip"));
    ASSERT_NE(aboutTip, nullptr);
    QTest::mouseMove(screen.window.get(), screen.placeOf("aboutLink").center().toPoint());
    // An early look and a later wait bound the pause from both sides: a tooltip that appears at
    // once fails here, one that never appears fails in the wait below.
    screen.settle(100);
    EXPECT_FALSE(aboutTip->property("visible").toBool()) << "shown before the desktop's pause";
    EXPECT_TRUE(screen.waitFor([&] { return aboutTip->property("visible").toBool(); }, 2000));
    EXPECT_EQ(aboutTip->property("text").toString(),
              "About Skelda NLOS: version, licences, project pages (F1)");
    QTest::mouseMove(screen.window.get(), QPoint(2, 300));
    EXPECT_TRUE(screen.waitFor([&] { return !aboutTip->property("visible").toBool(); }, 2000));

    // The status bar cuts a long status at two lines; resting on it shows the whole.
    auto* status = screen.find("statusBarStatus");
    const QString longStatus =
        QStringLiteral("Frame validation failed; all tracks were hidden. ").repeated(4).trimmed();
    status->setProperty("text", longStatus);
    screen.settle();
    // The rest depends on the text being cut. Four repeats of the 49-character sentence, less the
    // last space, make 195 characters, too many for two lines at this width of 320; had they
    // fitted, a missing tooltip would be right.
    ASSERT_TRUE(status->property("truncated").toBool());
    auto* statusTip = screen.window->findChild<QObject*>(QStringLiteral("statusBarStatusToolTip"));
    ASSERT_NE(statusTip, nullptr);
    QTest::mouseMove(screen.window.get(), screen.placeOf("statusBarStatus").center().toPoint());
    EXPECT_TRUE(screen.waitFor([&] { return statusTip->property("visible").toBool(); }, 2000));
    EXPECT_EQ(statusTip->property("text").toString(), longStatus);
    // A text shown whole has no tooltip.
    status->setProperty("text", QStringLiteral("Disconnected."));
    // The pointer leaves and comes back so that a new hover starts with the short text in place.
    QTest::mouseMove(screen.window.get(), QPoint(2, 300));
    QTest::mouseMove(screen.window.get(), screen.placeOf("statusBarStatus").center().toPoint());
    // Checking that something doesn't appear needs a wait longer than the tooltip's pause; a
    // shorter one would pass even if the tooltip were on its way.
    screen.settle(900);
    EXPECT_FALSE(statusTip->property("visible").toBool());
}

TEST(DesktopManners, TheEditMenuCutsCopiesPastesAndSelectsAllButNeverCopiesTheToken) {
    ScreenHarness screen;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString endpoint = QStringLiteral("wss://pipeline.example.org/api/v1/nlos/ws");
    screen.type("endpointField", endpoint);
    auto* field = screen.find("endpointField");
    auto* menu = field->findChild<QObject*>(QStringLiteral("endpointFieldContextMenu"));
    ASSERT_NE(menu, nullptr);

    // Nothing selected: only Paste (with something to paste) and Select All act.
    clipboard->setText(QStringLiteral("ignored"));
    // Placing the cursor drops any selection left from typing, which is what disables Cut and Copy
    // here. The clipboard was filled just before, so Paste has something to offer.
    field->setProperty("cursorPosition", 0);
    rightClick(screen, field);
    ASSERT_TRUE(menu->property("visible").toBool());
    EXPECT_FALSE(menuEntry(menu, "cut")->isEnabled());
    EXPECT_FALSE(menuEntry(menu, "copy")->isEnabled());
    EXPECT_TRUE(menuEntry(menu, "paste")->isEnabled());
    screen.click(menuEntry(menu, "selectAll"));
    EXPECT_FALSE(menu->property("visible").toBool());
    EXPECT_EQ(field->property("selectedText").toString(), endpoint);
    // The focus has to return to the field, since the key presses further down go to whichever
    // item holds it.
    EXPECT_TRUE(field->hasActiveFocus());

    // The selection survives the menu taking the focus: Copy, then Cut, then Paste it back.
    rightClick(screen, field);
    screen.click(menuEntry(menu, "copy"));
    EXPECT_EQ(clipboard->text(), endpoint);
    // Copy has just left the same address on the clipboard. Without clearing it, the check after
    // Cut would pass even if Cut wrote nothing.
    clipboard->clear();
    QTest::keySequence(screen.window.get(), QKeySequence::SelectAll);
    QTest::keyClick(screen.window.get(), Qt::Key_Menu);
    ASSERT_TRUE(menu->property("visible").toBool()) << "the Menu key opens it";
    screen.click(menuEntry(menu, "cut"));
    EXPECT_EQ(clipboard->text(), endpoint);
    // The model is asked rather than the field, so this also shows that an edit made through the
    // menu reaches the model.
    EXPECT_EQ(screen.model->endpointText(), QString());
    QTest::keyClick(screen.window.get(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menu->property("visible").toBool()) << "Shift+F10 opens it";
    screen.click(menuEntry(menu, "paste"));
    EXPECT_EQ(screen.model->endpointText(), endpoint);

    // The token field: the secret never reaches the clipboard, by the menu or by the keys.
    const QString token = QStringLiteral("pairing-token-0123456789abcdef-0123456789");
    screen.type("tokenField", token);
    auto* tokenField = screen.find("tokenField");
    auto* tokenMenu = tokenField->findChild<QObject*>(QStringLiteral("tokenFieldContextMenu"));
    ASSERT_NE(tokenMenu, nullptr);
    // A known text stands on the clipboard as a marker: anything that copies replaces it, even
    // with an empty string. The check at the end that the model still holds the whole token covers
    // the other half, a Cut that deletes without copying.
    clipboard->setText(QStringLiteral("before"));
    QTest::keySequence(screen.window.get(), QKeySequence::SelectAll);
    QTest::keySequence(screen.window.get(), QKeySequence::Copy);
    QTest::keySequence(screen.window.get(), QKeySequence::Cut);
    EXPECT_EQ(clipboard->text(), "before");
    QTest::keySequence(screen.window.get(), QKeySequence::SelectAll);
    rightClick(screen, tokenField);
    ASSERT_TRUE(tokenMenu->property("visible").toBool());
    EXPECT_FALSE(menuEntry(tokenMenu, "cut")->isEnabled());
    EXPECT_FALSE(menuEntry(tokenMenu, "copy")->isEnabled());
    EXPECT_TRUE(menuEntry(tokenMenu, "paste")->isEnabled());
    EXPECT_TRUE(menuEntry(tokenMenu, "selectAll")->isEnabled());
    QTest::keyClick(screen.window.get(), Qt::Key_Escape);
    EXPECT_FALSE(tokenMenu->property("visible").toBool());
    EXPECT_EQ(clipboard->text(), "before");
    EXPECT_EQ(screen.model->pairingToken(), token);

    // A selectable text: Copy and Select All; nothing to cut or paste into.
    auto* status = screen.find("statusMessage");
    auto* statusMenu = status->findChild<QObject*>(QStringLiteral("statusMessageContextMenu"));
    ASSERT_NE(statusMenu, nullptr);
    rightClick(screen, status);
    ASSERT_TRUE(statusMenu->property("visible").toBool());
    // The clipboard still holds "before" at this point, so Paste is disabled because the text
    // can't be edited, not for want of something to paste.
    EXPECT_FALSE(menuEntry(statusMenu, "cut")->isEnabled());
    EXPECT_FALSE(menuEntry(statusMenu, "paste")->isEnabled());
    screen.click(menuEntry(statusMenu, "selectAll"));
    // Choosing an entry closes the menu, so it's opened a second time; the selection has to
    // outlive that right click for Copy to have anything to take.
    rightClick(screen, status);
    screen.click(menuEntry(statusMenu, "copy"));
    EXPECT_EQ(clipboard->text(), screen.model->statusMessage());
}

TEST(DesktopManners, CtrlQQuitsCtrlWClosesAndF1OrTheHeaderLinkShowsAbout) {
    ScreenOptions options;
    options.height = 932;
    options.feedbackAddress = QStringLiteral("https://skelda.example/issues/1690");
    ScreenHarness screen(options);
    // Qt matches a window's shortcuts only while that window is active, so the F1, Ctrl+Q and
    // Ctrl+W presses below would go unanswered without this.
    screen.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.window.get()));
    QObject* about = screen.window->findChild<QObject*>(QStringLiteral("aboutDialog"));
    ASSERT_NE(about, nullptr);

    QTest::keyClick(screen.window.get(), Qt::Key_F1);
    screen.settle(300);
    ASSERT_TRUE(about->property("visible").toBool());
    EXPECT_EQ(screen.text("aboutVersion"), "Version 2.5.0 (731)");
    // Each bundled part with its licence, from the copyright file the package installs.
    const QStringList shown = screen.shownTexts();
    for (const char* part :
         {"Outfit, font, SIL Open Font License 1.1", "JetBrains Mono, font, SIL Open Font License 1.1",
          "Material Symbols, icons, Apache License 2.0", "nlohmann-json [0-9.]+, library, MIT License"}) {
        // Anchored at both ends, so a shown text has to be the whole line and not merely contain
        // it. The parts are patterns, which leaves the JSON library's version open: "nlohmann-json
        // 1.2.3, library, MIT License" would match.
        const QRegularExpression line(QStringLiteral("^%1$").arg(QString::fromLatin1(part)));
        EXPECT_TRUE(shown.indexOf(line) >= 0) << part << "\n" << shown.join("\n").toStdString();
    }
    // Only the feedback address was set in the options, so its link shows and the explainer's,
    // which has no address to open, stays hidden.
    EXPECT_TRUE(screen.shown("aboutFeedbackLink"));
    EXPECT_FALSE(screen.shown("aboutExplainerLink"));
    // With the focus on Close from the start, the Return press further down can close the dialog
    // without a Tab or a click.
    EXPECT_EQ(screen.window->activeFocusItem()->objectName(), "aboutCloseButton");
    // The licences' full texts, one press away.
    EXPECT_FALSE(screen.shown("aboutLicenceTexts"));
    screen.click("aboutLicenceTextsButton");
    EXPECT_TRUE(screen.text("aboutLicenceTexts").contains("SIL OPEN FONT LICENSE Version 1.1"));
    EXPECT_TRUE(screen.text("aboutLicenceTexts").contains("Licensed under the Apache License, Version 2.0"));
    QTest::keyClick(screen.window.get(), Qt::Key_Escape);
    screen.settle(300);
    EXPECT_FALSE(about->property("visible").toBool());

    screen.click("aboutLink");
    screen.settle(300);
    EXPECT_TRUE(about->property("visible").toBool());
    QTest::keyClick(screen.window.get(), Qt::Key_Return);
    screen.settle(300);
    EXPECT_FALSE(about->property("visible").toBool()) << "Return presses Close, which has the focus";

    // Esc closes About over a running self-check and leaves the run alone; a second Esc cancels it.
    screen.scrollTo("startValidationButton");
    screen.click("startValidationButton");
    ASSERT_TRUE(screen.session().isInProgress());
    QTest::keyClick(screen.window.get(), Qt::Key_F1);
    screen.settle(300);
    ASSERT_TRUE(about->property("visible").toBool());
    QTest::keyClick(screen.window.get(), Qt::Key_Escape);
    screen.settle(300);
    EXPECT_FALSE(about->property("visible").toBool());
    EXPECT_TRUE(screen.session().isInProgress());
    // A tooltip showing takes no Esc from the run.
    QTest::mouseMove(screen.window.get(), screen.placeOf("cancelValidationButton").center().toPoint());
    auto* cancelTip = screen.window->findChild<QObject*>(QStringLiteral("aboutLinkToolTip"));
    ASSERT_NE(cancelTip, nullptr);
    screen.scrollTo("aboutLink");
    QTest::mouseMove(screen.window.get(), screen.placeOf("aboutLink").center().toPoint());
    // The tooltip has to be up before Esc is pressed, or the check that the run was cancelled
    // would say nothing about a tooltip taking the key.
    ASSERT_TRUE(screen.waitFor([&] { return cancelTip->property("visible").toBool(); }, 2000));
    QTest::keyClick(screen.window.get(), Qt::Key_Escape);
    screen.settle();
    EXPECT_FALSE(screen.session().isInProgress());

    // Qt.quit() in QML makes the engine emit this signal. The spy counts it, and the window must
    // still be there afterwards for Ctrl+W, which comes last because it closes the window the keys
    // are sent to.
    QSignalSpy quit(&screen.engine, &QQmlEngine::quit);
    QTest::keyClick(screen.window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.count(), 1);
    ASSERT_TRUE(screen.window->isVisible());
    QTest::keyClick(screen.window.get(), Qt::Key_W, Qt::ControlModifier);
    screen.settle();
    EXPECT_FALSE(screen.window->isVisible());
}

TEST(DesktopManners, TheWheelScrollsThreeLinesANotch) {
    ScreenOptions options;
    options.height = 932;
    ScreenHarness screen(options);
    auto* scroller = screen.find("scroller");
    const auto contentY = [&] { return scroller->property("contentY").toDouble(); };
    const QPointF at(200, 400);
    const auto wheel = [&](QPoint angle, QPoint pixels = {}) {
        // The event is built by hand because the test needs to set the angle and the pixel
        // distance separately. Angles are in eighths of a degree, with 120 for one notch of a
        // common wheel; negative values scroll down.
        QWheelEvent event(at, screen.window->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(screen.window.get(), &event);
        screen.settle();
    };
    // One notch is 60 units, so the five below reach 300 and the half notch after them 330.
    const double notch = 3 * 20; // three lines of body text
    for (int i = 0; i < 5; ++i) {
        wheel(QPoint(0, -120));
    }
    EXPECT_DOUBLE_EQ(contentY(), 5 * notch);
    // A fine-grained wheel's half notch, a touchpad's pixels, then back up past the top.
    wheel(QPoint(0, -60));
    EXPECT_DOUBLE_EQ(contentY(), 5.5 * notch);
    // Where a device reports pixels, they win over the angle: 7 pixels lead from 330 to 337, while
    // the angle of 15, an eighth of a notch, would have given 337.5.
    wheel(QPoint(0, -15), QPoint(0, -7));
    EXPECT_DOUBLE_EQ(contentY(), 5.5 * notch + 7);
    // Eight notches are worth 480, more than the 337 scrolled so far, so the last ones push
    // against the top and the position has to stop at exactly 0.
    for (int i = 0; i < 8; ++i) {
        wheel(QPoint(0, 120));
    }
    EXPECT_DOUBLE_EQ(contentY(), 0);
    // Never past the bottom.
    const double bottom = scroller->property("contentHeight").toDouble() - scroller->height();
    // The bottom is the content's height less the visible height. 200 notches ask for 12000 units,
    // so the check holds as long as the page has less than that to scroll; a much longer page
    // would need more turns to get there.
    for (int i = 0; i < 200; ++i) {
        wheel(QPoint(0, -120));
    }
    EXPECT_DOUBLE_EQ(contentY(), bottom);
}

} // namespace
} // namespace skelda
