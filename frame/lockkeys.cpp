#include "frame/lockkeys.h"

#include <QGuiApplication>

#if defined(QAR_HAVE_X11) && QT_CONFIG(xcb)
#define QAR_READ_XKB 1
#include <QtGui/qguiapplication_platform.h>

// After Qt's headers: Xlib defines macros (None, Bool, KeyPress, ...) that clash with them.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace qar {

#ifdef QAR_READ_XKB
namespace {

// One of the keyboard's indicators, found by its name rather than its position: keymaps
// number the indicators differently, but name them "Caps Lock", "Num Lock", "Scroll Lock".
// A keymap without the indicator leaves it off.
bool IndicatorOn(Display* display, Atom name) {
    int index = 0;
    Bool on = False;
    if (name == 0 || !XkbGetNamedIndicator(display, name, &index, &on, nullptr, nullptr))
        return false;
    return on != False;
}

}  // namespace
#endif

LockKeyReader PlatformLockKeyReader() {
#ifdef QAR_READ_XKB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display) {
        // The names are looked up once; the display lives as long as the application.
        const Atom caps = XInternAtom(display, "Caps Lock", False);
        const Atom num = XInternAtom(display, "Num Lock", False);
        const Atom scroll = XInternAtom(display, "Scroll Lock", False);
        return [display, caps, num, scroll]() -> std::optional<LockKeyState> {
            LockKeyState state;
            state.caps = IndicatorOn(display, caps);
            state.num = IndicatorOn(display, num);
            state.scroll = IndicatorOn(display, scroll);
            return state;
        };
    }
#endif
    return [] { return std::optional<LockKeyState>(); };
}

}  // namespace qar
