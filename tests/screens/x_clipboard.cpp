#include "x_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <thread>

namespace testing_support
{
    std::optional<std::string> read_clipboard(std::chrono::milliseconds timeout)
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return std::nullopt;
        const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const Atom target = XInternAtom(display, "NORLA_TEST_PASTE", False);
        XConvertSelection(display, clipboard, utf8, target, requestor, CurrentTime);
        XFlush(display);

        std::optional<std::string> text;
        bool answered = false;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!answered && std::chrono::steady_clock::now() < deadline)
        {
            if (!XPending(display))
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionNotify)
                continue;
            answered = true;
            if (event.xselection.property == None)
                break;  // the owner refused, or there is no owner
            Atom type = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long left = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, requestor, target, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count,
                                   &left, &data) == Success &&
                data && format == 8)
                text = std::string(reinterpret_cast<const char*>(data), count);
            if (data)
                XFree(data);
        }
        XDestroyWindow(display, requestor);
        XCloseDisplay(display);
        return text;
    }
}
