/*
 * Aborts the fuzz run when a result breaks what the wire rules promise. Rejections go through
 * checkErrorShape, which tests that the case suits the source that raised it, that the text is the
 * fixed sentence and that no data of another case is set. Accepted envelopes go through
 * checkAcceptedEnvelope, which judges them again with envelopeRuleFailure and compares the derived
 * tracks and watermark with expectedDisplayFrame. No state passes between calls; the two path
 * lists are built once and then only searched.
 */
#include "fuzz/FuzzInvariants.h"

#include "fuzz/FuzzCheck.h"
#include "fuzz/ReferenceDecoder.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace skelda::fuzz {
namespace {

using Case = NLOSValidationError::Case;

// The paths a rule may name: those of the records' field rules (core/wire/EvidenceWireModel.h), so a
// new rule needs no entry here, and those of the rules that weigh several fields together.
template <class Record> void addFieldRulePaths(std::vector<std::string_view>& paths) {
    // The index arrives as a type carrying a compile-time value, which is what lets fieldAt take
    // it as a template argument. The path is read inside if constexpr, so a field without a rule
    // needs no path to compile.
    wire::forEachField<Record>([&](auto i) {
        constexpr auto field = wire::fieldAt<Record, decltype(i)::value>;
        if constexpr (wire::hasRule<std::remove_cvref_t<decltype(field.rule)>>) {
            paths.push_back(field.rule.path);
        }
    });
}

const std::vector<std::string_view> envelopeFieldPaths = [] {
    // A path that a field rule also names ends up here twice, which does no harm because the list
    // is only searched.
    std::vector<std::string_view> paths = {
        "evidenceLevel",        "calibrationHash",          "expiresAtUnixMs",
        "provenance.transport", "provenance.transientKind", "tracks",
        "tracks.trackId"};
    addFieldRulePaths<NLOSTrackEnvelope>(paths);
    addFieldRulePaths<NLOSProvenance>(paths);
    addFieldRulePaths<NLOSTrack>(paths);
    return paths;
}();

const std::vector<std::string_view> authenticatedFieldPaths = [] {
    std::vector<std::string_view> paths = {"authenticated.expiresAtUnixMs"};
    addFieldRulePaths<NLOSAuthenticatedSession>(paths);
    return paths;
}();

bool mayRaise(ErrorSource source, Case c) {
    switch (c) {
    case Case::frameTooLarge:
    case Case::malformedEnvelope:
    case Case::invalidField:
    case Case::staleFrame:
    case Case::excessiveLifetime:
        return true;
    // An authenticated session carries no capture time, so it has nothing that could lie in the
    // future.
    case Case::futureDatedFrame:
        return source != ErrorSource::decodeAuthenticated;
    // Both cases compare a frame with what came before it, so decoding a single message must not
    // raise them.
    case Case::replayedSequence:
    case Case::sessionChanged:
        return source == ErrorSource::processingStep;
    case Case::insecureEndpoint:
    case Case::invalidPairingToken:
        return false;
    }
    return false;
}

bool isFieldPathOf(ErrorSource source, std::string_view path) {
    const auto in = [path](const auto& paths) {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    };
    switch (source) {
    case ErrorSource::decode:
        return in(envelopeFieldPaths);
    case ErrorSource::decodeAuthenticated:
        return in(authenticatedFieldPaths);
    case ErrorSource::processingStep:
        // A processing step may report a path from either kind of message, so a match in one list
        // is enough.
        return in(envelopeFieldPaths) || in(authenticatedFieldPaths);
    }
    return false;
}

std::string fixedText(const NLOSValidationError& error) {
    switch (error.errorCase()) {
    case Case::frameTooLarge:
        return "Frame is " + std::to_string(error.actualBytes()) + " bytes; the limit is 262144 bytes.";
    case Case::invalidField:
        // The path comes from the error itself, so matching text proves only the wording;
        // checkErrorShape tests separately that the path is one its source may name.
        return "Frame failed validation for " + error.fieldPath() + ".";
    case Case::malformedEnvelope:
        return "Frame is not a valid skelda.nlos.track.v1 envelope.";
    case Case::staleFrame:
        return "Frame is stale and was hidden.";
    case Case::futureDatedFrame:
        return "Frame timestamp is outside the allowed clock skew.";
    case Case::excessiveLifetime:
        return "Frame lifetime exceeds the 5 second safety window.";
    case Case::replayedSequence:
        return "Frame sequence was repeated or moved backwards.";
    case Case::sessionChanged:
        return "Stream session changed without reconnecting.";
    case Case::insecureEndpoint:
        return "Only a bounded wss endpoint without embedded credentials is allowed.";
    case Case::invalidPairingToken:
        return "Pairing token must be 32 to 512 visible ASCII characters.";
    }
    return {};
}

} // namespace

void checkErrorShape(const NLOSValidationError& error, std::size_t messageBytes, ErrorSource source) {
    SKELDA_FUZZ_CHECK(mayRaise(source, error.errorCase()));
    SKELDA_FUZZ_CHECK(error.errorDescription() == fixedText(error));
    if (error.errorCase() == Case::frameTooLarge) {
        // The limit itself is allowed: 262144 bytes must not raise this case, 262145 must.
        SKELDA_FUZZ_CHECK(messageBytes > 262'144);
        SKELDA_FUZZ_CHECK(error.actualBytes() == static_cast<std::int64_t>(messageBytes));
        SKELDA_FUZZ_CHECK(error.maximumBytes() == 262'144);
    } else {
        SKELDA_FUZZ_CHECK(error.actualBytes() == 0 && error.maximumBytes() == 0);
    }
    if (error.errorCase() == Case::invalidField) {
        SKELDA_FUZZ_CHECK(isFieldPathOf(source, error.fieldPath()));
    } else {
        SKELDA_FUZZ_CHECK(error.fieldPath().empty());
    }
}

void checkAcceptedEnvelope(const ValidatedTrackEnvelope& validated, std::uint64_t nowUnixMs) {
    const NLOSTrackEnvelope& e = validated.value();
    SKELDA_FUZZ_CHECK(validated.isFresh(nowUnixMs));
    SKELDA_FUZZ_CHECK(e.tracks.size() <= 16);
    std::unordered_set<std::string> trackIds;
    for (const NLOSTrack& track : e.tracks) {
        SKELDA_FUZZ_CHECK(isBoundedIdentifier(track.trackId));
        // insert reports false in second when the id is already in the set, so a repeated track id
        // aborts here.
        SKELDA_FUZZ_CHECK(trackIds.insert(track.trackId).second);
    }
    for (const std::string* identifier : {&e.sessionId, &e.algorithmVersion, &e.provenance.sensorId,
                                          &e.provenance.sensorModel, &e.provenance.firmwareVersion}) {
        SKELDA_FUZZ_CHECK(isBoundedIdentifier(*identifier));
    }
    // The full rule set, numeric bounds included, as written out by the reference.
    SKELDA_FUZZ_CHECK(!envelopeRuleFailure(e, nowUnixMs).has_value());

    // Tracks in the unknown state pass validation but must not be shown, so they are looked for in
    // the visible list and not in the envelope.
    const auto visible = validated.visibleTracks();
    SKELDA_FUZZ_CHECK(std::none_of(visible.begin(), visible.end(),
                                   [](const NLOSTrack& t) { return t.state == NLOSTrackState::unknown; }));
    const DisplayFrameMembers expected = expectedDisplayFrame(e);
    // Vector equality covers order as well as content: the visible tracks must keep the sequence
    // they had in the envelope.
    SKELDA_FUZZ_CHECK(visible == expected.tracks);
    SKELDA_FUZZ_CHECK(validated.watermark() == expected.watermark);
}

DisplayFrameMembers membersOf(const TrackDisplayFrame& f) {
    // The values are matched to DisplayFrameMembers by position. Sequence and both times share one
    // type, so swapping two of them would still compile; keep this list in the declaration order.
    return {f.sessionId,     f.sequence,         f.capturedAtUnixMs, f.expiresAtUnixMs, f.source,
            f.evidenceLevel, f.algorithmVersion, f.provenance,       f.tracks,          f.watermark};
}

DisplayFrameMembers expectedDisplayFrame(const NLOSTrackEnvelope& e) {
    DisplayFrameMembers frame;
    frame.sessionId = e.sessionId;
    frame.sequence = e.sequence;
    frame.capturedAtUnixMs = e.capturedAtUnixMs;
    frame.expiresAtUnixMs = e.expiresAtUnixMs;
    frame.source = e.source;
    frame.evidenceLevel = e.evidenceLevel;
    frame.algorithmVersion = e.algorithmVersion;
    frame.provenance = e.provenance;
    std::copy_if(e.tracks.begin(), e.tracks.end(), std::back_inserter(frame.tracks),
                 [](const NLOSTrack& t) { return t.state != NLOSTrackState::unknown; });
    switch (e.source) {
    case NLOSSource::live:
        // A live frame leaves the optional empty, which differs from a watermark holding an empty
        // string.
        break;
    case NLOSSource::replay:
        frame.watermark = "REPLAY";
        break;
    case NLOSSource::synthetic:
        frame.watermark = "SYNTHETIC";
        break;
    }
    return frame;
}

} // namespace skelda::fuzz
