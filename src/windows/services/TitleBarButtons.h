#pragma once

#include <Qt>

#include <cstdint>

class QWidget;

namespace addressbook {

// The _MOTIF_WM_HINTS property, as X11 window managers read it.
struct MotifHints {
    enum : std::uint32_t { HasFunctions = 1u << 0, HasDecorations = 1u << 1 };
    enum : std::uint32_t {
        Resize = 1u << 1,
        Move = 1u << 2,
        Minimise = 1u << 3,
        Maximise = 1u << 4,
        Close = 1u << 5,
    };
    enum : std::uint32_t {
        Border = 1u << 1,
        ResizeHandle = 1u << 2,
        Title = 1u << 3,
        Menu = 1u << 4,
        MinimiseButton = 1u << 5,
        MaximiseButton = 1u << 6,
    };

    std::uint32_t flags = HasFunctions | HasDecorations;
    std::uint32_t functions = 0;
    std::uint32_t decorations = 0;
    std::int32_t inputMode = 0;
    std::uint32_t status = 0;
};

// What a window of these flags allows and shows: moving always, resizing
// when its size is not fixed, and the buttons its flags name.
MotifHints motifHintsFor(Qt::WindowFlags flags, bool fixedSize);

// Tells an X11 window manager which title-bar buttons a window has, as its
// window flags say. For a window with a customised title bar but none of the
// minimise, maximise and close buttons, Qt's X11 platform leaves the Motif
// hints' functions at "all", and window managers that draw their buttons
// from those functions (openbox among them) then draw all three. This writes
// the hints with the functions the flags allow: moving always, resizing when
// the window's size is not fixed.
//
// Does nothing on other platforms (offscreen, Wayland), for windows whose
// title bar is not customised, or before the window has a native handle.
// Call it after the window is shown; never throws.
void declareTitleBarButtons(QWidget &window) noexcept;

} // namespace addressbook
