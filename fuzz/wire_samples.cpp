// Writes what the fuzz targets start from, from the one definition of the wire records:
//
//   wire_samples dictionary FILE   the libFuzzer dictionary: every member name of the records'
//                                  field tables, both schemas, every wire value of the
//                                  enumerations, and spellings at the edges of the rules;
//   wire_samples messages FILE     the valid messages make_seeds.py varies, as the message
//                                  builders write them: an envelope of each source, a track of
//                                  each state and an acknowledgement.

#include "core/wire/EvidenceWireModel.h"
#include "core/wire/WireField.h"
#include "core/wire/WireJson.h"
#include "tests/support/MessageBuilders.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

using namespace skelda;

namespace {

template <class Record> void addMemberNames(std::set<std::string>& names) {
    wire::forEachField<Record>([&](auto i) {
        constexpr auto field = wire::fieldAt<Record, decltype(i)::value>;
        names.emplace(field.name);
        using Member = wire::MemberTypeAt<Record, decltype(i)::value>;
        if constexpr (wire::isRecord<Member>) {
            addMemberNames<Member>(names);
        } else if constexpr (wire::isVector<Member>) {
            addMemberNames<typename Member::value_type>(names);
        }
    });
}

// Every case of `E`: the values up to the first that no case holds.
template <class E> void addWireValues(std::set<std::string>& values) {
    for (int i = 0; !wireValue(static_cast<E>(i)).empty(); ++i) {
        values.emplace(wireValue(static_cast<E>(i)));
    }
}

// JSON spellings no table holds: literals, numbers at the rules' edges and past the integer and
// double ranges, escapes the decoder must refuse or read.
constexpr std::string_view spellings[] = {
    "true",
    "false",
    "null",
    "-0",
    "-0.0",
    "1e400",
    "5e3",
    "0.999",
    "1.001",
    "100.0000001",
    "20.0000001",
    "10.0000001",
    "1.0000001",
    "9007199254740991",
    "9007199254740992",
    "18446744073709551615",
    "18446744073709551616",
    "100000000000000000000",
    "-9223372036854775809",
    "\\\\u0000",
    "\\\\ud800",
};

std::string dictionaryEntry(std::string_view text) {
    // A dictionary entry is a C-style string; member names and wire values hold no quote or
    // backslash, so each is the JSON string with its quotes escaped.
    return "\"\\\"" + std::string(text) + "\\\"\"";
}

int writeDictionary(std::ofstream& out) {
    std::set<std::string> texts;
    addMemberNames<NLOSTrackEnvelope>(texts);
    addMemberNames<NLOSAuthenticatedSession>(texts);
    texts.emplace(trackSchema);
    texts.emplace(authenticatedSchema);
    addWireValues<NLOSSource>(texts);
    addWireValues<EvidenceLevel>(texts);
    addWireValues<TransientKind>(texts);
    addWireValues<NLOSTransport>(texts);
    addWireValues<NLOSTrackState>(texts);
    out << "# libFuzzer dictionary for the stream messages, written by wire_samples from the field tables.\n";
    for (const std::string& text : texts) {
        out << dictionaryEntry(text) << '\n';
    }
    for (const std::string_view spelling : spellings) {
        out << '"' << spelling << "\"\n";
    }
    return 0;
}

// In the members' wire order, as a pipeline writes them.
template <class Record> nlohmann::ordered_json ordered(const Record& record) {
    return wire::toJson<nlohmann::ordered_json>(record);
}

int writeMessages(std::ofstream& out) {
    namespace msg = messages;
    nlohmann::ordered_json samples;
    for (const NLOSSource source : {NLOSSource::live, NLOSSource::replay, NLOSSource::synthetic}) {
        samples["envelope"][std::string(wireValue(source))] =
            ordered(msg::validEnvelopeRecord({.source = source, .trackCount = 0}));
    }
    for (const NLOSTrackState state :
         {NLOSTrackState::tracking, NLOSTrackState::degraded, NLOSTrackState::unknown}) {
        samples["track"][std::string(wireValue(state))] = ordered(msg::validTrackRecord("track", state));
    }
    samples["acknowledgement"] = ordered(msg::validAcknowledgementRecord());
    samples["nowUnixMs"] = msg::defaultNowUnixMs;
    out << samples.dump(2) << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wire_samples dictionary|messages FILE\n");
        return 2;
    }
    const std::string_view what = argv[1];
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "wire_samples: cannot write %s\n", argv[2]);
        return 1;
    }
    const int status = what == "dictionary" ? writeDictionary(out)
                       : what == "messages" ? writeMessages(out)
                                            : 2;
    out.close();
    if (status == 2) {
        std::fprintf(stderr, "usage: wire_samples dictionary|messages FILE\n");
    } else if (!out) {
        std::fprintf(stderr, "wire_samples: cannot write %s\n", argv[2]);
        return 1;
    }
    return status;
}
