/*
 * Runs the request-building functions on tables of cases, with no server or session involved. A
 * request takes shape in steps: start_request writes the method, target and fixed fields,
 * add_header_block appends the caller's fields, and serialize_request turns the result into the
 * bytes to send. Tests that build a request use a new one for each case, so no row depends on an
 * earlier one. The two yes-or-no checks, on the app key and on the service host, are tested apart
 * from that path.
 */
#include "api/http/request_building.h"

#include "config/build_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
    using fields = std::vector<std::pair<std::string, std::string>>;

    // Flattens the header into name and value pairs in iteration order. Comparing the whole list
    // catches a wrong order, a changed letter case, a repeated field or an extra one, which a
    // lookup by name could miss.
    fields fields_of(const api::http_request& request)
    {
        fields found;
        // The copies are needed because the field's name and value are views into the request's
        // own storage.
        for (const auto& field : request)
            found.emplace_back(std::string(field.name_string()), std::string(field.value()));
        return found;
    }

    struct block_case
    {
        const char* name;
        // A std::string and not a pointer, so that a row can hold a NUL. That row gives its
        // length, 8: four characters of "A: 1", the NUL, the x and the closing pair.
        std::string block;
        bool valid;
        // Only what the block itself contributes, without the Host field the test sets first. It
        // is not read when valid is false.
        fields added;
    };

    // A CR LF pair ends a line and may be missing after the last one, but an empty line is refused
    // wherever it stands. For "X: \t a b" the space, tab and space after the colon go and "a b"
    // stays. When adding rows, remember that a \x escape swallows every hex digit that follows it,
    // so the next character must not be one.
    const block_case block_cases[] = {
        {"empty block adds nothing", "", true, {}},
        {"one line with its pair", "Accept: application/json\r\n", true, {{"Accept", "application/json"}}},
        {"last line without a pair", "A: 1\r\nB: 2", true, {{"A", "1"}, {"B", "2"}}},
        {"value keeps inner spaces, loses leading ones and tabs", "X: \t a b\r\n", true, {{"X", "a b"}}},
        {"one-letter name, empty value", "X:\r\n", true, {{"X", ""}}},
        {"a repeated name gives two fields", "X: 1\r\nX: 2\r\n", true, {{"X", "1"}, {"X", "2"}}},
        {"the name is kept as written", "x-Odd_Name: v\r\n", true, {{"x-Odd_Name", "v"}}},
        {"colons after the first belong to the value", "Authorization: Bearer a:b\r\n", true,
         {{"Authorization", "Bearer a:b"}}},
        {"block that begins with a pair", "\r\nAccept: x\r\n", false, {}},
        {"two pairs in a row", "A: 1\r\n\r\nB: 2\r\n", false, {}},
        {"line without a colon", "Accept application/json\r\n", false, {}},
        {"line that begins with the colon", ": value\r\n", false, {}},
        // The HTTP library writes values as given, so these would split or end a field on the wire.
        {"bare LF in a value", "A: 1\nInjected: yes\r\n", false, {}},
        {"bare CR in a value", "A: 1\rInjected: yes\r\n", false, {}},
        {"NUL in a value", std::string("A: 1\0x\r\n", 8), false, {}},
        {"bare LF in a name", "A\nB: 1\r\n", false, {}},
        {"a tab inside a value is white space", "X: a\tb\r\n", true, {{"X", "a\tb"}}},
        {"every token character in a name", "!#$%&'*+-.^_`|~09AZaz: v\r\n", true,
         {{"!#$%&'*+-.^_`|~09AZaz", "v"}}},
        {"bytes above ASCII in a value", "X: caf\xc3\xa9\r\n", true, {{"X", "caf\xc3\xa9"}}},
        // A name must be an HTTP token, or a server may read the line as something else.
        {"folded line (begins with a space)", "X-Trace: 1\r\n Host: evil.example\r\n", false, {}},
        {"folded line (begins with a tab)", "X-Trace: 1\r\n\tHost: evil.example\r\n", false, {}},
        {"space before the colon", "Content-Length : 5\r\n", false, {}},
        {"tab before the colon", "Content-Length\t: 5\r\n", false, {}},
        {"parentheses in a name", "X(A): 1\r\n", false, {}},
        {"space inside a name", "X A: 1\r\n", false, {}},
        {"double quote in a name", "X\"A: 1\r\n", false, {}},
        {"byte above ASCII in a name", "X\xc3\xa9: 1\r\n", false, {}},
        {"DEL in a name", "X\x7f: 1\r\n", false, {}},
        // Control characters other than a tab in a value.
        {"DEL in a value", "X: a\x7f\r\n", false, {}},
        {"escape in a value", "X: \x1b[31m\r\n", false, {}},
        {"vertical tab in a value", "X: a\vb\r\n", false, {}},
        {"bad line after good ones", "A: 1\r\nB: 2\r\nC D: 3\r\n", false, {}},
    };

    TEST(add_header_block, follows_the_block_rules)
    {
        for (std::size_t i = 0; i < std::size(block_cases); ++i)
        {
            const auto& c = block_cases[i];
            SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.name);
            api::http_request request;
            // A field that is there beforehand shows that the block is appended after existing
            // fields and does not replace them.
            request.set("Host", "localhost");
            const bool valid = api::add_header_block(request, c.block);
            EXPECT_EQ(valid, c.valid);
            // After a refusal only the return value is checked. Nothing here promises that the
            // request is unchanged, for instance when good lines come before the bad one.
            if (!c.valid)
                continue;
            fields expected{{"Host", "localhost"}};
            expected.insert(expected.end(), c.added.begin(), c.added.end());
            EXPECT_EQ(fields_of(request), expected);
        }
    }

    TEST(valid_app_key, accepts_only_the_published_form)
    {
        // With the ten characters of the prefix this makes a key of 53, the one accepted length.
        // The second row reaches it with 8 + 35 characters after the prefix.
        const std::string tail(43, 'A');
        const struct
        {
            std::string key;
            bool valid;
        } cases[] = {
            {"norla_app_" + tail, true},
            {"norla_app_" + std::string("azAZ09_-") + std::string(35, 'x'), true},
            {"norla_app_" + tail + "A", false},        // 54 characters
            {"norla_app_" + tail.substr(1), false},    // 52 characters
            {"Norla_app_" + tail, false},              // prefix is case-sensitive
            {"norla-app_" + tail, false},
            {"norla_app_" + tail.substr(1) + "=", false},  // padding is not base64url
            {"norla_app_" + tail.substr(1) + "+", false},
            {"norla_app_" + tail.substr(1) + "/", false},
            {"", false},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(api::valid_app_key(cases[i].key), cases[i].valid) << "case " << i << ": " << cases[i].key;
    }

    TEST(is_service_request, needs_the_exact_host_on_443_with_tls)
    {
        const std::string service = config::build::service_host;
        const struct
        {
            std::string host;
            std::uint16_t port;
            bool tls;
            bool expected;
        } cases[] = {
            {service, 443, true, true},
            {service, 443, false, false},
            {service, 8443, true, false},
            {"www." + service, 443, true, false},
            {service + ".", 443, true, false},
            {"x" + service, 443, true, false},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(api::is_service_request(cases[i].host, cases[i].port, cases[i].tls), cases[i].expected)
                << "case " << i;
    }

    // The default port depends on TLS: 443 with it, 80 without. Port 80 with TLS is therefore
    // written out, as "example.test:80".
    TEST(start_request, writes_the_fixed_fields_and_the_port_only_when_not_the_default)
    {
        const struct
        {
            std::uint16_t port;
            bool tls;
            const char* host_field;
        } cases[] = {
            {443, true, "example.test"},
            {80, false, "example.test"},
            {80, true, "example.test:80"},
            {443, false, "example.test:443"},
            {8443, true, "example.test:8443"},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            api::http_request request;
            api::start_request(request, "example.test", "/a?b=c", "GET", cases[i].port, cases[i].tls);
            const fields expected{{"Host", cases[i].host_field},
                                  {"User-Agent", "NorlaSetup/0.1.0"},
                                  {"Connection", "close"}};
            EXPECT_EQ(fields_of(request), expected) << "case " << i;
            EXPECT_EQ(request.target(), "/a?b=c");
            // The library encodes the version as major times ten plus minor, so 11 is HTTP/1.1.
            EXPECT_EQ(request.version(), 11);
        }
    }

    // BREW has no value in the HTTP library's list of verbs, so the method has to be kept as text
    // to come back intact.
    TEST(start_request, sends_a_method_that_is_not_standard_unchanged)
    {
        api::http_request request;
        api::start_request(request, "h", "/", "BREW", 443, true);
        EXPECT_EQ(request.method_string(), "BREW");
    }

    // The one buffer that goes on the wire holds exactly the message: request line, the fields in
    // order, the blank line and the body.
    TEST(serialize_request, writes_the_whole_message_in_one_piece)
    {
        const struct
        {
            const char* method;
            std::string body;
            const char* expected;
        } cases[] = {
            {"GET", "",
             "GET /api/client/launcher HTTP/1.1\r\nHost: localhost\r\nUser-Agent: NorlaSetup/0.1.0\r\n"
             "Connection: close\r\nAuthorization: Bearer norla_install_x\r\n\r\n"},
            {"POST", R"({"id":"a"})",
             "POST /api/client/launcher HTTP/1.1\r\nHost: localhost\r\nUser-Agent: NorlaSetup/0.1.0\r\n"
             "Connection: close\r\nAuthorization: Bearer norla_install_x\r\nContent-Length: 10\r\n\r\n"
             R"({"id":"a"})"},
        };
        for (const auto& c : cases)
        {
            api::http_request request;
            api::start_request(request, "localhost", "/api/client/launcher", c.method, 443, true);
            // The block has no closing pair here, yet the expected text shows the field's line
            // properly ended on the wire.
            ASSERT_TRUE(api::add_header_block(request, "Authorization: Bearer norla_install_x"));
            request.body() = c.body;
            // Must follow the body, since it computes Content-Length from it: 10 for {"id":"a"}.
            // Being called last, it puts that field after Authorization. The GET with an empty
            // body gets no such field.
            request.prepare_payload();
            const utility::wiped_bytes wire = api::serialize_request(request);
            // Building the string from the whole buffer makes stray bytes after the message fail
            // the comparison too.
            EXPECT_EQ(std::string(wire.begin(), wire.end()), c.expected) << c.method;
        }
    }
}
