/*
 * Builds an outgoing HTTP/1.1 request, checks the parts that come from outside and flattens the
 * message into one buffer. start_request sets the request line and fixed fields with `set`, which
 * replaces, while add_header_block appends checked lines with `insert`. serialize_request then
 * only reads the finished message, so it belongs after both. The key and service checks keep no
 * state and can be called at any time.
 */
#include "api/http/request_building.h"

#include "config/build_settings.h"
#include "utility/file_writing.h"

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <string>

namespace api
{
    namespace
    {
        constexpr std::string_view line_break = "\r\n";
        constexpr std::string_view app_key_prefix = "norla_app_";
        constexpr std::size_t app_key_length = 53;

        // The token characters of HTTP field names; anything else (a space, a tab, parentheses, a
        // control character) lets a line read differently to us and to a server, for example as the
        // continuation of the previous field or as a field of another name.
        bool is_token_char(char c)
        {
            // Plain ASCII ranges keep the locale out of it, and bytes from 0x80 up are refused
            // whether char is signed or not.
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        }

        bool valid_field_name(std::string_view name)
        {
            // all_of is true for an empty range, so without the first test a line such as ": x"
            // would pass.
            return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char);
        }

        // The HTTP library writes values as given, so a CR, LF or other control character would end
        // or split the field on the wire. A tab is ordinary white space in a value.
        bool valid_field_value(std::string_view value)
        {
            return std::none_of(value.begin(), value.end(), [](char c) {
                // Without the cast a byte such as 0xE9 would be negative where char is signed, and
                // be refused as a control character.
                const auto byte = static_cast<unsigned char>(c);
                return (byte < 0x20 && c != '\t') || byte == 0x7f;
            });
        }
    }

    // For "A: 1\r\nB:2" the first break is at 4, giving name "A" and value "1"; the next line
    // starts at 6 and runs to the end. An empty block is accepted, and so is one CR LF after the
    // last line. Lines before a refused one have already been inserted when this returns false.
    bool add_header_block(http_request& request, std::string_view block)
    {
        std::size_t at = 0;
        while (at < block.size())
        {
            const std::size_t end = block.find(line_break, at);
            const std::string_view line = block.substr(at, end == std::string_view::npos ? end : end - at);
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                return false;
            const std::string_view name = line.substr(0, colon);
            std::string_view value = line.substr(colon + 1);
            // Lines are split at the CR LF pair only, so a lone CR or LF is still inside the name
            // or value here and gets the block refused.
            if (!valid_field_name(name) || !valid_field_value(value))
                return false;
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            // A name that occurs twice in the block is kept twice.
            request.insert(name, value);
            if (end == std::string_view::npos)
                break;
            at = end + line_break.size();
        }
        return true;
    }

    bool valid_app_key(std::string_view key)
    {
        // The length is settled first, so exactly 43 characters remain after the 10 of the prefix.
        if (key.size() != app_key_length || !key.starts_with(app_key_prefix))
            return false;
        for (char c : key.substr(app_key_prefix.size()))
            if (!utility::is_base64url_character(c))
                return false;
        return true;
    }

    bool is_service_request(std::string_view host, std::uint16_t port, bool tls)
    {
        // The comparison is exact: a host in other letter case, or port 443 without TLS, is not
        // the service.
        return tls && port == 443 && host == config::build::service_host;
    }

    utility::wiped_bytes serialize_request(const http_request& request)
    {
        constexpr std::size_t usual_request_bytes = 1024;
        utility::wiped_bytes wire;
        // Room for a usual request up front, so the buffer seldom has to grow and move its
        // contents.
        wire.reserve(usual_request_bytes);
        boost::beast::http::request_serializer<http_request::body_type, http_request::fields_type> serializer(request);
        boost::system::error_code error;
        while (!error && !serializer.is_done())
            serializer.next(error, [&](boost::system::error_code&, const auto& buffers) {
                std::size_t taken = 0;
                for (const auto piece : boost::beast::buffers_range_ref(buffers))
                {
                    const char* bytes = static_cast<const char*>(piece.data());
                    wire.insert(wire.end(), bytes, bytes + piece.size());
                    taken += piece.size();
                }
                // Tells the serializer how much was taken. Without it, next would offer the same
                // bytes again and the loop would not end.
                serializer.consume(taken);
            });
        if (error)
            throw boost::system::system_error(error);
        return wire;
    }

    void start_request(http_request& request, const char* host, const char* target, const char* method,
                       std::uint16_t port, bool tls)
    {
        request.version(11);
        request.method_string(method);
        request.target(target);
        std::string host_field = host;
        // The default port is left out: TLS on 443 gives "host", TLS on 8443 "host:8443", and
        // plain HTTP on 443 "host:443".
        if (port != (tls ? 443 : 80))
            host_field += ":" + std::to_string(port);
        request.set(boost::beast::http::field::host, host_field);
        request.set(boost::beast::http::field::user_agent, user_agent);
        // Asks the server to close the connection after its response.
        request.set(boost::beast::http::field::connection, "close");
    }
}
