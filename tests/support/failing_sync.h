// A disk that fails at sync: writes succeed, and flushing a download file to the device fails, as on
// file systems that report quota, space or I/O errors only then (quotas, network and thin-provisioned
// volumes). A test program that links failing_sync.cpp has its own fsync and fdatasync: the code under
// test binds to those, which pass every call through to the kernel until a test arms them.
#pragma once

namespace testing_support
{
    enum class sync_call
    {
        fsync,
        fdatasync,
    };

    // While it lives, `call` fails with `error` for every file whose name begins with ".download-";
    // every other sync, and the other call, still reach the kernel.
    class failing_sync
    {
    public:
        failing_sync(sync_call call, int error);
        ~failing_sync();
        failing_sync(const failing_sync&) = delete;
        failing_sync& operator=(const failing_sync&) = delete;

        // How many syncs were refused so far, so a test can tell that its fault was met.
        static int refused();
    };
}
