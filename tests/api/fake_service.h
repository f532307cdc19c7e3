// Runs the fake service (fake_service.py) for the tests of one program and talks to its control
// listener over plain HTTP on loopback. Needs the network test kit's environment (NORLA_TEST_CERTS).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <sys/types.h>

namespace testing_support
{
    struct plain_reply
    {
        int status = 0;
        std::string body;
    };

    // One HTTP/1.1 request over plain TCP to 127.0.0.1:port; the reply is read until the peer closes.
    plain_reply plain_http(unsigned short port, const std::string& method, const std::string& target,
                           const std::string& body = {});

    class fake_service
    {
    public:
        // Listens on the service host's built-in addresses at port 443; `config` is merged into the start
        // configuration.
        explicit fake_service(const nlohmann::json& config = nlohmann::json::object());
        ~fake_service();
        fake_service(const fake_service&) = delete;
        fake_service& operator=(const fake_service&) = delete;

        // Merges the changes into the configuration; returns the release record now offered.
        nlohmann::json configure(const nlohmann::json& changes);
        nlohmann::json reset();
        nlohmann::json requests();                      // every service request since the reset
        nlohmann::json requests_to(const std::string& path);
        nlohmann::json sessions();
        // The browser's decision on the account page: "approved" or "denied". True when accepted.
        bool decide(const std::string& session_id, const std::string& decision);

        static std::string header(const nlohmann::json& request, const std::string& name);
        // What an approval issues (the fake's fixed values).
        static constexpr char download_token[] = "norla_install_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";
        static constexpr char refresh_token[] = "norla1_ZyXwVuTsRqPoNmLkJiHgFeDcBa9876543210_-abcde";
        static constexpr char uuid[] = "0123456789abcdef0123456789abcdef";
        static constexpr char name[] = "Builder_42";

    private:
        nlohmann::json control(const std::string& method, const std::string& target, const std::string& body = {});

        pid_t pid_ = -1;
        unsigned short control_port_ = 0;
    };
}
