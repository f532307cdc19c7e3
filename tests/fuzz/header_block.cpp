// The extra header block: whatever it accepts must come back, field for field, when the request is
// written and read again by an HTTP parser, so no line of the block can turn into a field (or a
// continuation) that a server would see and we did not.
#include "api/http/request_building.h"
#include "fuzz/fuzz_target.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/write.hpp>

#include <sstream>
#include <utility>
#include <vector>

namespace
{
    namespace http = boost::beast::http;
    using field_list = std::vector<std::pair<std::string, std::string>>;

    template <class Fields>
    field_list fields_of(const Fields& fields)
    {
        field_list found;
        for (const auto& field : fields)
            found.emplace_back(std::string(field.name_string()), std::string(field.value()));
        return found;
    }

    field_list read_back(const api::http_request& request)
    {
        std::ostringstream wire;
        wire << request;
        const std::string text = wire.str();
        http::request_parser<http::empty_body> parser;
        parser.header_limit(1u << 24);
        parser.eager(true);
        boost::system::error_code error;
        parser.put(boost::asio::buffer(text), error);
        fuzz::check(!error, "the written request reads back");
        fuzz::check(parser.is_header_done(), "the written head is complete");
        return fields_of(parser.get());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string block = fuzz::text_of(data, size);
    api::http_request request;
    api::start_request(request, "localhost", "/", "GET", 443, true);
    if (!api::add_header_block(request, block))
        return 0;
    fuzz::check(read_back(request) == fields_of(request), "a server reads the fields we added");
    return 0;
}
