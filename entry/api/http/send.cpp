// One request from start to end on the calling thread, and the two retries of the service host.
#include "api/http/connection.h"
#include "api/http/dns_fallback.h"
#include "api/http/request_building.h"

#include "config/build_settings.h"
#include "utility/logger.h"
#include "utility/wipe.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/http/error.hpp>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace api
{
    std::atomic<bool> use_www_name{false};
    std::atomic<bool> dns_fallback_active{false};

    namespace
    {
        std::string www_name() { return std::string("www.") + config::build::service_host; }

        // The request message with the fixed fields, the extra block and, for the service host, the
        // platform and app key. False with `error_text` set when the block or the key is refused.
        bool build_request(http_request& req, const char* host, const char* target, const char* method,
                           const std::string& body, const std::string& headers, std::uint16_t port, bool tls,
                           std::string& error_text)
        {
            start_request(req, host, target, method, port, tls);
            if (!add_header_block(req, headers))
            {
                error_text = "The request headers are invalid.";
                return false;
            }
            if (is_service_request(host, port, tls))
            {
                req.set("X-Norla-Platform", platform_name);
                if (config::build::service_app_key[0] != '\0')
                {
                    std::string key = config::build::service_app_key;
                    const bool valid = valid_app_key(key);
                    if (valid)
                        req.set("X-Norla-Key", key);
                    utility::wipe(key);
                    if (!valid)
                    {
                        error_text = "The Norla app key in this build is invalid.";
                        return false;
                    }
                }
            }
            req.body() = body;
            req.prepare_payload();
            return true;
        }

        const char* base_sentence(const connection& conn, int verify_result)
        {
            if (conn.timed_out)
                return "The connection timed out. Please try again.";
            if (verify_result == X509_V_ERR_CERT_REVOKED)
                return "The server certificate was revoked. The connection was blocked.";
            if (verify_result != 0)
                return "Couldn't confirm the server certificate is valid. Please try again.";
            return "Couldn't connect. Check your internet connection.";
        }

        // "Couldn't verify the secure connection (<why>[; <what the server sent>]).""
        std::string tls_sentence(const boost::system::system_error& error, connection& conn,
                                 const std::string& detail)
        {
            const long verify = SSL_get_verify_result(conn.stream.native_handle());
            std::string text = "Couldn't verify the secure connection (";
            text += verify != X509_V_OK ? X509_verify_cert_error_string(verify) : error.code().message();
            if (!detail.empty())
                text += "; " + detail;
            return text + ").";
        }
    }

    void c_http::start_exchange(connection& conn, const http_request& req, const std::string& host,
                                std::uint16_t port, bool tls, std::string& out)
    {
        if (tls)
        {
            const std::string server_name =
                host == config::build::service_host && use_www_name.load() ? www_name() : host;
            if (SSL_set_tlsext_host_name(conn.stream.native_handle(), server_name.c_str()) != 1)
                throw std::runtime_error("Couldn't configure TLS.");
            // The certificate must name the host itself, also when the server name is the www. one.
            conn.stream.set_verify_callback(boost::asio::ssl::host_name_verification(host));
        }
        arm_deadline(conn, download_path.empty() ? request_deadline_s : download_deadline_s);
        wakeup.async_wait(boost::asio::posix::descriptor_base::wait_read,
                          [this, &conn](const boost::system::error_code& error) { on_stop_signal(conn, error); });
        boost::asio::co_spawn(io, exchange(conn, req, host, port, tls, out),
                              [this, &conn](std::exception_ptr failure) { on_exchange_done(conn, failure); });
    }

    bool c_http::send(const char* host, const char* target, const char* method, const std::string& body,
                      const std::string& headers, std::string& out, std::uint16_t port, bool tls)
    {
        out.clear();
        location.clear();
        tls_detail.clear();
        status = 0;
        verify_result = 0;
        handshake_failed = false;
        secured = false;
        // A cancelled or expired session sends nothing and leaves the last sentence as it was.
        if (!tls_context || stopped())
            return false;
        error_text.clear();

        http_request req;
        try
        {
            if (!build_request(req, host, target, method, body, headers, port, tls, error_text))
                return false;
        }
        catch (...)
        {
            utility::report_exception(*utility::global_logger);
            error_text = "Couldn't prepare the request.";
            return false;
        }

        io.restart();
        auto conn = std::make_unique<connection>(io, *tls_context);
        const std::string host_name = host;
        try
        {
            start_exchange(*conn, req, host_name, port, tls, out);
        }
        catch (...)
        {
            utility::report_exception(*utility::global_logger);
            conn->shut();
            on_exchange_done(*conn, std::current_exception());
        }
        io.run();
        conn->shut();  // no connection survives for a later request

        // A stop that came after the response was read still wins: the job is over.
        if (conn->done && !stopped())
            return true;

        out.clear();
        error_text = base_sentence(*conn, verify_result);
        if (conn->failure && !conn->timed_out && !stopped())
        {
            try
            {
                std::rethrow_exception(conn->failure);
            }
            catch (const boost::system::system_error& error)
            {
                utility::report_exception(*utility::global_logger);
                if (error.code().category() == boost::asio::error::get_ssl_category())
                    error_text = tls_sentence(error, *conn, tls_detail);
                else if (error.code() == boost::beast::http::error::body_limit)
                    error_text = "The service response was too large.";
            }
            catch (const download_file_failure& error)
            {
                utility::report_exception(*utility::global_logger);
                error_text = error.what();
            }
            catch (...)
            {
                // The download's length and completeness sentences and "Couldn't configure TLS." only
                // reach the log.
                utility::report_exception(*utility::global_logger);
            }
        }
        return false;
    }

    bool c_http::send_with_fallbacks(const char* host, const char* target, const char* method,
                                     const std::string& body, const std::string& headers, std::string& out,
                                     std::uint16_t port, bool tls)
    {
        if (send(host, target, method, body, headers, out, port, tls))
            return true;
        if (!is_service_request(host, port, tls))
            return false;

        if (handshake_failed && verify_result == 0)
        {
            if (!wakeup.is_open())
                return false;
            if (!stopped() && !use_www_name.exchange(true))
            {
                utility::global_logger->write(1, "%s's secure connection failed (%s); trying the www. name.",
                                              host, tls_detail.c_str());
                if (send(host, target, method, body, headers, out, 443, true))
                    return true;
                use_www_name.exchange(false);
            }
        }

        if (!secured && wakeup.is_open() && !stopped() && !dns_fallback_active.exchange(true))
        {
            if (send(host, target, method, body, headers, out, 443, true))
                return true;
            dns_fallback_active.exchange(false);
        }
        return false;
    }
}
