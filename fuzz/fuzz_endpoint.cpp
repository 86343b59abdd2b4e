// Endpoint parsing and the connection validator. The whole input is both the endpoint text and the
// pairing token. The validator's answer must be the rules' answer on the parsed components; an
// accepted endpoint is a bounded wss endpoint whose text parses back to the same components; the
// token rule is exactly 32 to 512 bytes of 0x21..0x7E; a refusal names the first rule broken;
// parsing is deterministic.

#include "core/stream/EndpointURL.h"
#include "core/stream/WSSConnectionValidator.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace skelda;
using namespace skelda::fuzz;
namespace validator = skelda::WSSConnectionValidator;

namespace {

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// The token rule broken first, or none.
std::optional<TokenRule> brokenTokenRule(std::string_view token) {
    if (token.size() < 32) {
        return TokenRule::tooShort;
    }
    if (token.size() > 512) {
        return TokenRule::tooLong;
    }
    if (!std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x21 && c <= 0x7E; })) {
        return TokenRule::notVisibleAscii;
    }
    return std::nullopt;
}

// The endpoint rule broken first, in the validator's order, or none.
std::optional<EndpointRule> brokenEndpointRule(const EndpointURL& url) {
    const std::pair<bool, EndpointRule> rules[] = {
        {url.text().size() > 2'048, EndpointRule::tooLong},
        {url.scheme().empty(), EndpointRule::missingScheme},
        {asciiLower(url.scheme()) != "wss", EndpointRule::schemeNotWss},
        {url.host().empty(), EndpointRule::missingHost},
        {url.hasUser() || url.hasPassword(), EndpointRule::credentials},
        {url.hasFragment(), EndpointRule::fragment},
        {url.path() != "/api/v1/nlos/ws", EndpointRule::wrongPath},
        {url.hasQuery(), EndpointRule::query},
        {url.port() && (*url.port() < 1 || *url.port() > 65'535), EndpointRule::portOutOfRange},
    };
    for (const auto& [broken, rule] : rules) {
        if (broken) {
            return rule;
        }
    }
    return std::nullopt;
}

std::optional<std::string> expectedAccount(const EndpointURL& url) {
    if (brokenEndpointRule(url)) {
        return std::nullopt;
    }
    return asciiLower(url.host()) + ":" + std::to_string(url.port().value_or(443));
}

// Characters that would end or redirect an authority if a host were ever written back out.
bool hostIsPlain(std::string_view host) {
    return std::none_of(host.begin(), host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\';
    });
}

std::string_view authorityOf(std::string_view text) {
    const std::size_t start = text.find("://");
    if (start == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = text.substr(start + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto token = validator::validatePairingToken(text);
    const auto tokenRule = brokenTokenRule(text);
    SKELDA_FUZZ_CHECK(token.has_value() == !tokenRule);
    if (!token) {
        SKELDA_FUZZ_CHECK(token.error() == NLOSValidationError::invalidPairingToken(*tokenRule));
        SKELDA_FUZZ_CHECK(token.error().errorDescription() ==
                          "Pairing token must be 32 to 512 visible ASCII characters.");
    }

    const auto url = EndpointURL::parse(text);
    SKELDA_FUZZ_CHECK(url == EndpointURL::parse(text));
    SKELDA_FUZZ_CHECK(!text.empty() || !url);
    if (!url) {
        return 0;
    }

    const auto account = validator::credentialAccount(*url);
    const auto expected = expectedAccount(*url);
    SKELDA_FUZZ_CHECK(account.has_value() == expected.has_value());
    const auto verdict = validator::validate(*url, text);
    if (!account) {
        const auto refused = NLOSValidationError::insecureEndpoint(*brokenEndpointRule(*url));
        SKELDA_FUZZ_CHECK(account.error() == refused);
        SKELDA_FUZZ_CHECK(account.error().errorDescription() ==
                          "Only a bounded wss endpoint without embedded credentials is allowed.");
        SKELDA_FUZZ_CHECK(!verdict && verdict.error() == refused);
        return 0;
    }
    SKELDA_FUZZ_CHECK(*account == *expected);
    SKELDA_FUZZ_CHECK(verdict == token);

    SKELDA_FUZZ_CHECK(asciiLower(url->scheme()) == "wss");
    SKELDA_FUZZ_CHECK(url->path() == "/api/v1/nlos/ws");
    SKELDA_FUZZ_CHECK(!url->hasUser() && !url->hasPassword() && !url->hasQuery() && !url->hasFragment());
    SKELDA_FUZZ_CHECK(!url->port() || (*url->port() >= 1 && *url->port() <= 65'535));
    SKELDA_FUZZ_CHECK(url->text().size() <= 2'048);
    SKELDA_FUZZ_CHECK(hostIsPlain(url->host()));
    SKELDA_FUZZ_CHECK(authorityOf(url->text()).find('@') == std::string_view::npos);
    SKELDA_FUZZ_CHECK(authorityOf(text).find('@') == std::string_view::npos);

    // The socket connects to these components; the text they came from must read the same again.
    const auto reparsed = EndpointURL::parse(url->text());
    SKELDA_FUZZ_CHECK(reparsed.has_value());
    SKELDA_FUZZ_CHECK(*reparsed == *url);
    return 0;
}
