#include "draw/platform/x11_visual.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <string>

namespace draw::platform
{
    namespace
    {
        // Xlib and GLX entry points, looked up once per call: this runs once per process.
        struct x11_calls
        {
            Display* (*open_display)(const char*) = nullptr;
            int (*close_display)(Display*) = nullptr;
            Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
            Window (*selection_owner)(Display*, Atom) = nullptr;
            int (*free)(void*) = nullptr;
            GLXFBConfig* (*choose_fb_config)(Display*, int, const int*, int*) = nullptr;
            XVisualInfo* (*visual_from_fb_config)(Display*, GLXFBConfig) = nullptr;

            bool complete() const
            {
                return open_display && close_display && intern_atom && selection_owner && free &&
                       choose_fb_config && visual_from_fb_config;
            }
        };

        template <typename T>
        void find(void* library, const char* name, T& target)
        {
            target = reinterpret_cast<T>(dlsym(library, name));
        }

        // Whether a compositing manager runs on this screen (it owns _NET_WM_CM_S<screen>).
        bool compositing(const x11_calls& x, Display* display)
        {
            const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
            const Atom atom = x.intern_atom(display, selection.c_str(), False);
            return atom != None && x.selection_owner(display, atom) != None;
        }

        unsigned long find_visual(const x11_calls& x, Display* display)
        {
            static const int attributes[] = {
                GLX_X_RENDERABLE, True,  GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                GLX_DOUBLEBUFFER, True,  GLX_RED_SIZE,      8,              GLX_GREEN_SIZE,  8,
                GLX_BLUE_SIZE,    8,     GLX_ALPHA_SIZE,    8,              None,
            };
            int count = 0;
            GLXFBConfig* configs = x.choose_fb_config(display, DefaultScreen(display), attributes, &count);
            if (!configs)
                return 0;
            unsigned long found = 0;
            for (int i = 0; i < count && found == 0; ++i)
            {
                XVisualInfo* info = x.visual_from_fb_config(display, configs[i]);
                if (!info)
                    continue;
                // A 32-bit TrueColor visual carries the alpha channel the compositor blends with.
                if (info->depth == 32 && info->c_class == TrueColor)
                    found = info->visualid;
                x.free(info);
            }
            x.free(configs);
            return found;
        }
    }

    unsigned long x11_alpha_visual()
    {
        void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void* glx = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
        unsigned long visual = 0;
        if (xlib && glx)
        {
            x11_calls x;
            find(xlib, "XOpenDisplay", x.open_display);
            find(xlib, "XCloseDisplay", x.close_display);
            find(xlib, "XInternAtom", x.intern_atom);
            find(xlib, "XGetSelectionOwner", x.selection_owner);
            find(xlib, "XFree", x.free);
            find(glx, "glXChooseFBConfig", x.choose_fb_config);
            find(glx, "glXGetVisualFromFBConfig", x.visual_from_fb_config);
            if (x.complete())
                if (Display* display = x.open_display(nullptr))
                {
                    if (compositing(x, display))
                        visual = find_visual(x, display);
                    x.close_display(display);
                }
        }
        // libGL stays loaded: SDL loads the same library for the context and may not unload it.
        if (xlib)
            dlclose(xlib);
        return visual;
    }
}
