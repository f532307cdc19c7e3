// A child's own account databases: in a private mount namespace its /etc/passwd and /etc/group hold
// only the lines a test gives, so the test decides which users and groups exist and what they are
// called, whatever the machine's databases say. Needs root.
#pragma once

#include "core/child_process.h"

#include <cstdlib>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support
{
    // The second unprivileged user of these tests, and a third who shares the first one's group.
    constexpr uid_t other_user = nobody - 1;
    constexpr uid_t group_mate = nobody - 2;

    // Every test user with a private group of its own, as most distributions make them.
    inline const std::string private_passwd = "root:x:0:0:root:/root:/bin/sh\n"
                                              "norla-me:x:65534:65534::/nonexistent:/usr/sbin/nologin\n"
                                              "norla-other:x:65533:65533::/nonexistent:/usr/sbin/nologin\n";
    inline const std::string private_groups = "root:x:0:\nnorla-me:x:65534:\nnorla-other:x:65533:\n";

    namespace detail
    {
        // Mounts a fresh file holding the text over the target; the file is unlinked at once, the
        // mount keeps it for the child's lifetime.
        inline bool mount_text_over(const std::string& text, const char* target)
        {
            char name[] = "/tmp/norla-accounts-XXXXXX";
            const int out = mkstemp(name);
            if (out < 0)
                return false;
            const bool written = utility::write_all(out, text.data(), text.size()) && fchmod(out, 0644) == 0;
            close(out);
            const bool mounted = written && mount(name, target, nullptr, MS_BIND, nullptr) == 0;
            unlink(name);
            return mounted;
        }
    }

    // Runs the body in a child as the user and group, where the account databases hold exactly the
    // given lines.
    inline std::string run_with_accounts(const std::string& passwd, const std::string& groups, uid_t user,
                                         gid_t group, const std::function<std::string()>& body)
    {
        return run_in_child([&]() -> std::string {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return "could not make a private mount namespace";
            if (!detail::mount_text_over(passwd, "/etc/passwd") || !detail::mount_text_over(groups, "/etc/group"))
                return "could not replace the account databases";
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0)
                return "could not drop to the unprivileged user";
            return body();
        });
    }
}
