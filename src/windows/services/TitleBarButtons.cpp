/*
 * Works out Motif window-manager hints from a window's flags and fixed-size state, then writes
 * them as the _MOTIF_WM_HINTS property over the application's own xcb connection. motifHintsFor is
 * pure and can be tested alone. declareTitleBarButtons needs the xcb platform, a native window and
 * a customised title bar before it writes anything.
 */
#include "TitleBarButtons.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace addressbook {

MotifHints motifHintsFor(Qt::WindowFlags flags, bool fixedSize)
{
    MotifHints hints;
    hints.functions = MotifHints::Move;
    hints.decorations = MotifHints::Border | MotifHints::Title;
    if (!fixedSize) {
        hints.functions |= MotifHints::Resize;
        hints.decorations |= MotifHints::ResizeHandle;
    }
    if (flags.testFlag(Qt::WindowSystemMenuHint))
        hints.decorations |= MotifHints::Menu;
    if (flags.testFlag(Qt::WindowMinimizeButtonHint)) {
        hints.functions |= MotifHints::Minimise;
        hints.decorations |= MotifHints::MinimiseButton;
    }
    if (flags.testFlag(Qt::WindowMaximizeButtonHint)) {
        hints.functions |= MotifHints::Maximise;
        hints.decorations |= MotifHints::MaximiseButton;
    }
    // Close adds a function only, because MotifHints has no decoration bit for a close button.
    if (flags.testFlag(Qt::WindowCloseButtonHint))
        hints.functions |= MotifHints::Close;
    return hints;
}

namespace {

xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name)
{
    // only_if_exists is 0, so the server creates the atom if no client has named it yet. A null
    // reply, meaning the request failed, gives XCB_ATOM_NONE.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    // xcb allocates the reply with malloc, and the caller frees it.
    std::free(reply);
    return atom;
}

} // namespace

void declareTitleBarButtons(QWidget &window) noexcept
{
    // Only on the X11 platform itself: others (offscreen among them) may
    // answer the X11 interface without a connection of their own.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window.windowHandle() || !window.windowFlags().testFlag(Qt::CustomizeWindowHint))
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t motifHints = atomNamed(connection, "_MOTIF_WM_HINTS");
    if (motifHints == XCB_ATOM_NONE)
        return;
    // A window whose minimum and maximum sizes are equal counts as fixed, so it gets no resize
    // function or handle.
    const MotifHints hints = motifHintsFor(window.windowFlags(), window.minimumSize() == window.maximumSize());
    // Format 32 with sizeof hints / 4 items covers the five 32-bit fields (20 bytes) in
    // declaration order. The property's type is the same atom as its name.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.windowHandle()->winId()), motifHints,
                        motifHints, 32, sizeof hints / 4, &hints);
    // xcb only queues requests, so the property is flushed at once.
    xcb_flush(connection);
}

} // namespace addressbook
