#include "draw/platform/x11_visual.h"

#include "utility/shared_library.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

// The Xlib and GLX calls the visual search makes.
#define NORLA_X11_VISUAL_FUNCTIONS(X) \
    X(XOpenDisplay)                   \
    X(XCloseDisplay)                  \
    X(XInternAtom)                    \
    X(XGetSelectionOwner)             \
    X(XFree)                          \
    X(glXChooseFBConfig)              \
    X(glXGetVisualFromFBConfig)

namespace draw::platform
{
    namespace
    {
        struct x11_functions
        {
            NORLA_X11_VISUAL_FUNCTIONS(NORLA_FUNCTION_POINTER)
            std::string failure;  // why a library or a function is missing; empty when all were found
        };

        // Looked up on each call: this runs once per process. The libraries stay loaded, as SDL
        // loads the same ones for the window and its context.
        x11_functions load_x11_functions()
        {
            utility::library_set set = utility::open_libraries({"libX11.so.6", "libGL.so.1"});
            x11_functions table;
            NORLA_X11_VISUAL_FUNCTIONS(NORLA_FIND_FUNCTION)
            table.failure = set.failure;
            return table;
        }

        // Whether a compositing manager runs on this screen (it owns _NET_WM_CM_S<screen>).
        bool compositing(const x11_functions& x, Display* display)
        {
            const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
            const Atom atom = x.XInternAtom(display, selection.c_str(), False);
            return atom != None && x.XGetSelectionOwner(display, atom) != None;
        }

        unsigned long find_visual(const x11_functions& x, Display* display)
        {
            static const int attributes[] = {
                GLX_X_RENDERABLE, True,  GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                GLX_DOUBLEBUFFER, True,  GLX_RED_SIZE,      8,              GLX_GREEN_SIZE,  8,
                GLX_BLUE_SIZE,    8,     GLX_ALPHA_SIZE,    8,              None,
            };
            int count = 0;
            GLXFBConfig* configs = x.glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
            if (!configs)
                return 0;
            unsigned long found = 0;
            for (int i = 0; i < count && found == 0; ++i)
            {
                XVisualInfo* info = x.glXGetVisualFromFBConfig(display, configs[i]);
                if (!info)
                    continue;
                // A 32-bit TrueColor visual carries the alpha channel the compositor blends with.
                if (info->depth == 32 && info->c_class == TrueColor)
                    found = info->visualid;
                x.XFree(info);
            }
            x.XFree(configs);
            return found;
        }
    }

    unsigned long x11_alpha_visual()
    {
        const x11_functions x = load_x11_functions();
        if (!x.failure.empty())
            return 0;
        Display* display = x.XOpenDisplay(nullptr);
        if (!display)
            return 0;
        const unsigned long visual = compositing(x, display) ? find_visual(x, display) : 0;
        x.XCloseDisplay(display);
        return visual;
    }
}
