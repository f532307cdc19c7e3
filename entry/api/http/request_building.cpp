#include "api/http/request_building.h"

#include "config/build_settings.h"

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/system/system_error.hpp>

#include <string>

namespace api
{
    namespace
    {
        constexpr std::string_view line_break = "\r\n";
        constexpr std::string_view app_key_prefix = "norla_app_";
        constexpr std::size_t app_key_length = 53;

        bool is_base64url(char c)
        {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-';
        }
    }

    bool add_header_block(http_request& request, std::string_view block)
    {
        std::size_t at = 0;
        while (at < block.size())
        {
            const std::size_t end = block.find(line_break, at);
            const std::string_view line = block.substr(at, end == std::string_view::npos ? end : end - at);
            const std::size_t colon = line.find(':');
            if (line.empty() || colon == std::string_view::npos || colon == 0)
                return false;
            // The HTTP library writes fields as given, so a bare CR or LF would end the field early.
            if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
                return false;
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            request.insert(line.substr(0, colon), value);
            if (end == std::string_view::npos)
                break;
            at = end + line_break.size();
        }
        return true;
    }

    bool valid_app_key(std::string_view key)
    {
        if (key.size() != app_key_length || !key.starts_with(app_key_prefix))
            return false;
        for (char c : key.substr(app_key_prefix.size()))
            if (!is_base64url(c))
                return false;
        return true;
    }

    bool is_service_request(std::string_view host, std::uint16_t port, bool tls)
    {
        return tls && port == 443 && host == config::build::service_host;
    }

    utility::wiped_bytes serialize_request(const http_request& request)
    {
        constexpr std::size_t usual_request_bytes = 1024;
        utility::wiped_bytes wire;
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
        if (port != (tls ? 443 : 80))
            host_field += ":" + std::to_string(port);
        request.set(boost::beast::http::field::host, host_field);
        request.set(boost::beast::http::field::user_agent, user_agent);
        request.set(boost::beast::http::field::connection, "close");
    }
}
