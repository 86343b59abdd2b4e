pragma Singleton
pragma ComponentBehavior: Bound

import QtQuick
import Skelda.App

// The one source of colours, faces and sizes for every view of the screen. Views name a value
// here instead of writing a colour or size literal. Sizes are in points (1 pt = 1 device-independent
// pixel); the platform text styles and the hero title follow the user's text size (TextScale).
QtObject {
    // ---- palette (InstrumentPalette in C++) -------------------------------------------------
    readonly property color background: InstrumentPalette.background
    readonly property color panel: InstrumentPalette.panel
    readonly property color panelRaised: InstrumentPalette.panelRaised
    readonly property color well: InstrumentPalette.well
    readonly property color signalCyan: InstrumentPalette.signalCyan
    readonly property color verifiedGreen: InstrumentPalette.verifiedGreen
    readonly property color syntheticOrange: InstrumentPalette.syntheticOrange
    readonly property color cautionAmber: InstrumentPalette.cautionAmber
    readonly property color blockedRed: InstrumentPalette.blockedRed
    readonly property color replayBlue: InstrumentPalette.replayBlue
    readonly property color mutedGrey: InstrumentPalette.mutedGrey
    readonly property color detailGrey: InstrumentPalette.detailGrey
    readonly property color hairline: InstrumentPalette.hairline
    readonly property color white: InstrumentPalette.white
    readonly property color black: InstrumentPalette.black
    // The platform's standard cyan (dark appearance): frame and shadow of the track canvas.
    readonly property color systemCyan: InstrumentPalette.systemCyan
    // The tint of standard controls (segmented picker, toggle, text selection).
    readonly property color tint: InstrumentPalette.signalCyan

    // A colour at opacity a: its alpha multiplied by a.
    function withOpacity(base: color, opacity: real): color {
        return Qt.rgba(base.r, base.g, base.b, base.a * opacity)
    }

    // ---- faces: select by family and weight -------------------------------------------------
    readonly property string outfit: "Outfit"             // Outfit-Regular / -Medium / -Bold
    readonly property string mono: "JetBrains Mono"       // JetBrainsMono-Regular / -Medium
    readonly property int regular: Font.Normal
    readonly property int medium: Font.Medium
    readonly property int bold: Font.Bold
    // The platform text styles (caption, subheadline, body, ...) are set in the desktop's UI font,
    // so a user's font choice holds; where they are monospaced they use `mono`, the screen's one
    // monospaced face.
    readonly property string systemFamily: TextScale.systemFamily

    // ---- platform text styles, scaled with the user's text size ------------------------------
    readonly property real textScale: TextScale.factor
    readonly property real largeTitleSize: 34 * textScale
    readonly property real title2Size: 22 * textScale
    readonly property real bodySize: 17 * textScale
    readonly property real subheadlineSize: 15 * textScale
    readonly property real captionSize: 12 * textScale
    readonly property real caption2Size: 11 * textScale
    // 42 pt scaled the way the large title is, by at most TextScale.heroMaximumFactor: a large
    // desktop font grows the text styles, not the hero past the phone column's width.
    readonly property real heroFontSize: 42 * Math.min(textScale, TextScale.heroMaximumFactor)

    // ---- fixed face sizes ---------------------------------------------------------------------
    readonly property real watermarkSize: 35            // Outfit-Bold
    readonly property real sectionTitleSize: 20         // Outfit-Medium
    readonly property real heroSubtitleSize: 16         // Outfit-Regular
    readonly property real statusMessageSize: 14        // Outfit-Regular: status message, capability names
    readonly property real explanationSize: 12          // Outfit-Regular: explanations, banner detail, callouts
    readonly property real trackPercentSize: 17         // JetBrainsMono-Medium
    readonly property real bannerLabelSize: 16          // JetBrainsMono-Medium
    readonly property real trackIdSize: 14              // JetBrainsMono-Medium
    readonly property real monoLabelSize: 11            // JetBrainsMono-Medium: brand, chip, privacy, metric values, availability, empty state
    readonly property real monoCaptionSize: 10          // JetBrainsMono-Medium: index labels, metric captions, tags, legend, provenance captions
    readonly property real canvasTextSize: 9            // JetBrainsMono-Medium
    readonly property real monoValueSize: 11            // JetBrainsMono-Regular: provenance values, track positions

    // Letter tracking in points.
    readonly property real brandTracking: 1.6
    readonly property real metricCaptionTracking: 0.8
    readonly property real indexTracking: 1.1
    readonly property real heroTracking: -1.4
    readonly property real watermarkTracking: 2
    readonly property real captionTracking: 0.8

    // ---- keyboard focus ----------------------------------------------------------------------
    // The focus ring of every focusable control: the field accent, 2 points wide, 2 points outside.
    readonly property color focusRingColor: signalCyan
    readonly property real focusRingWidth: 2
    readonly property real focusRingOffset: 2

    // ---- shapes and spacing -------------------------------------------------------------------
    readonly property real hairlineWidth: 1
    readonly property real controlRadius: 12            // buttons, fields, wells, callouts
    readonly property real cardRadius: 16
    readonly property real cellRadius: 14               // hero metric cells
    readonly property real smallCellRadius: 10          // validation metric cells

    readonly property real buttonInset: 14
    readonly property real buttonMinHeight: 48
    readonly property real buttonSymbolSpacing: 8
    readonly property real buttonFillOpacity: 1
    readonly property real buttonPressedFillOpacity: 0.72
    readonly property real buttonShadowOpacity: 0.22
    readonly property real buttonPressedShadowOpacity: 0.08
    readonly property real buttonShadowRadius: 10
    readonly property real buttonShadowOffset: 4
    readonly property real secondaryFillOpacity: 0.06
    readonly property real secondaryPressedFillOpacity: 0.12
    readonly property real secondaryBorderOpacity: 0.42

    readonly property real fieldTextSize: 13 * textScale  // the body style, smaller: whole endpoints fit
    readonly property real fieldInset: 12
    readonly property real fieldMinHeight: 50

    readonly property real cardInset: 16
    readonly property real cardSpacing: 14
    readonly property real cardHeaderSpacing: 10
    readonly property real cardShadowOpacity: 0.5
    readonly property real cardShadowRadius: 18
    readonly property real cardShadowOffset: 8

    readonly property real indexBarWidth: 22
    readonly property real indexBarHeight: 2
    readonly property real indexBarSpacing: 8
    readonly property real indexGlowOpacity: 0.8
    readonly property real indexGlowRadius: 4

    readonly property real pillMinHeight: 28
    readonly property real tagInset: 8
    readonly property real tagFillOpacity: 0.12
    readonly property real tagBorderOpacity: 0.25
    readonly property real tagMinimumScale: 0.72
    readonly property real badgeInset: 9
    readonly property real badgeBorderOpacity: 0.3

    readonly property real calloutInset: 12
    readonly property real calloutSpacing: 8
    readonly property real calloutFillOpacity: 0.07
    readonly property real calloutBorderOpacity: 0.24

    readonly property real canvasHeight: 310
    readonly property real canvasRadius: 16
    readonly property real canvasShadowOpacity: 0.08
    readonly property real canvasShadowRadius: 16
    readonly property real watermarkOpacity: 0.48
    readonly property real watermarkRotation: -18
    readonly property real emptyStateSpacing: 8
    readonly property real emptyStateHorizontalInset: 14
    readonly property real emptyStateVerticalInset: 12
    // Opaque: the relay origin and the tracks never show through the badge.
    readonly property real emptyStateFillOpacity: 1

    // ---- monitor screen layout (ContentView and its sections) --------------------------------
    readonly property real windowWidth: 430              // a phone's size, resizable
    readonly property real windowHeight: 932
    readonly property real windowMinimumWidth: 320
    readonly property real windowMinimumHeight: 480
    readonly property real contentMaximumWidth: 560     // the phone column, below the wide layout
    // From this window width the sections sit in two columns: the evidence and a growing canvas
    // on the left, the controls in a side column of a phone card's width on the right.
    readonly property real wideLayoutMinimumWidth: 900
    readonly property real wideContentMaximumWidth: 1600
    readonly property real wideSideColumnFraction: 0.42
    readonly property real wideSideColumnMinimumWidth: 380
    readonly property real wideSideColumnMaximumWidth: 460
    // The canvas's share of the window's height at most, so the rows below it stay in reach.
    readonly property real wideCanvasHeightFraction: 0.6
    // From this window width the track rows sit in a column of this width beside the canvas.
    readonly property real wideRowsBesideMinimumWidth: 1280
    readonly property real wideTrackRowsWidth: 320
    readonly property real screenSideInset: 16
    // The status bar along the window's bottom edge: one line from this width, else the status
    // on a second line; the status cut at two lines.
    readonly property real statusBarOneLineMinimumWidth: 700
    readonly property real statusBarVerticalInset: 7
    readonly property real statusBarSpacing: 12
    readonly property real statusBarRowSpacing: 3
    readonly property int statusBarMaximumLines: 2
    readonly property real screenTopInset: 12
    readonly property real screenBottomInset: 36
    readonly property real screenSpacing: 16
    // The desktop scroll bar: a draggable thumb, shown while the page overflows the window.
    readonly property real scrollBarWidth: 8
    readonly property real scrollBarPadding: 2
    readonly property real scrollBarMinimumThumb: 32
    readonly property real scrollBarIdleOpacity: 0.55
    // Keyboard scrolling: arrow keys by one line, PageUp/PageDown by the window less this overlap.
    readonly property real scrollLineStep: 48
    readonly property real scrollPageOverlap: 48
    // A control that takes keyboard focus is scrolled into view with this much room around it.
    readonly property real focusScrollMargin: 24
    readonly property real heroTopInset: 4
    readonly property real heroSpacing: 14
    readonly property real heroCompactSpacing: 6
    readonly property real heroHeaderSpacing: 8
    readonly property real heroTitleMinimumScale: 0.72
    readonly property real orbitalSize: 78
    readonly property real chipDotSize: 8
    readonly property real chipGlowOpacity: 0.8
    readonly property real chipGlowRadius: 5
    readonly property real chipSpacing: 7
    readonly property int chipMaximumLines: 2
    readonly property real heroCellSpacing: 10
    readonly property real heroCellInset: 12
    readonly property real heroCellMinHeight: 64
    readonly property real heroCellInnerSpacing: 6
    readonly property real heroCellBorderOpacity: 0.3
    readonly property real heroCellValueMinimumScale: 0.7
    readonly property real privacyInset: 12
    readonly property real privacyMinHeight: 44
    readonly property real privacySpacing: 8
    readonly property real privacyBorderOpacity: 0.3
    readonly property real bannerCircleSize: 48
    readonly property real bannerCircleOpacity: 0.14
    readonly property real bannerSymbolSize: 19
    readonly property real bannerSpacing: 12
    readonly property real bannerTextSpacing: 4
    readonly property real wellInset: 12
    readonly property real flowSpacing: 8
    readonly property real listRowMinHeight: 44
    readonly property real listRowSpacing: 12
    readonly property real capabilityRowMinHeight: 48
    readonly property real capabilitySymbolSpacing: 5
    readonly property real trackRowSpacing: 12
    readonly property real trackRowTextSpacing: 4
    readonly property real trackDotSize: 8
    readonly property real trackGlowOpacity: 0.8
    readonly property real trackGlowRadius: 4
    readonly property real pickerHeight: 34
    readonly property real pickerRadius: 9
    readonly property real pickerInset: 2
    readonly property real pickerSelectedFillOpacity: 0.2
    readonly property real pickerSelectedBorderOpacity: 0.5
    readonly property real groupSpacing: 6
    readonly property real buttonRowSpacing: 10
    readonly property real textButtonMinHeight: 44
    readonly property real footnoteSpacing: 6
    readonly property real legendInset: 4
    readonly property real legendSpacing: 10
    readonly property real legendDotSize: 6
    readonly property real legendDotSpacing: 6
    // ---- visible depth validation panel --------------------------------------------------------
    readonly property real validationSpacing: 12
    readonly property real badgeRowSpacing: 8
    readonly property real progressHeight: 4
    readonly property real progressTrackOpacity: 0.18
    // Between the calibration's and the wall scan's parts of the whole run's bar.
    readonly property real runBarGap: 4
    readonly property real metricGridSpacing: 8
    readonly property real metricGridMinimumColumn: 10
    readonly property real validationCellInset: 10
    readonly property real validationCellMinHeight: 66
    readonly property real validationCellSpacing: 4
    readonly property real validationValueMinimumScale: 0.65
    readonly property real previewSpacing: 6
    readonly property real previewMinimumScale: 0.7
    readonly property real toggleLabelSpacing: 3
    readonly property real toggleSpacing: 12
    readonly property real toggleTrackWidth: 51
    readonly property real toggleTrackHeight: 31
    readonly property real toggleKnobInset: 2
    readonly property real toggleOffTrackOpacity: 0.16
    readonly property real disabledOpacity: 0.45
    // ---- desktop manners: hover, tooltips, the edit menu, the wheel, the About dialog --------
    // A pointer resting on a button or link washes it in white at this opacity.
    readonly property real hoverWashOpacity: 0.1
    // The desktop's pause before a tooltip shows, and the tooltip's look.
    readonly property int toolTipDelay: 600
    readonly property real toolTipInset: 8
    readonly property real toolTipMaximumWidth: 360
    readonly property real menuMinimumWidth: 180
    readonly property real menuItemHeight: 32
    readonly property real menuInset: 4
    // One line of the wheel's three a notch: a line of body text.
    readonly property real wheelLineHeight: 20
    readonly property real aboutMaximumWidth: 600
    // The header's small About link: a pointer's target, smaller than a touch button.
    readonly property real aboutLinkMinHeight: 28
    readonly property real aboutSpacing: 10
    readonly property real aboutScrimOpacity: 0.72
}
