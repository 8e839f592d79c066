#include "frame/placewindow.h"

#include <optional>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "frame/windowplacement.h"
#include "settings/optionsettings.h"
#include "settings/settingsstore.h"

namespace qar {

namespace {

// The window's size at the first start, before any placement was stored.
constexpr QSize kFirstStartSize(860, 540);

// A stored rectangle that lies on no screen (a monitor since unplugged) would open the
// window out of reach: bring it back to the primary screen.
QRect OnSomeScreen(const QRect& rect) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(rect))
            return rect;
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return rect;
    QRect moved = rect;
    moved.moveTopLeft(primary->availableGeometry().topLeft());
    return moved;
}

}  // namespace

bool RestoreWindowPlacement(QWidget* window, const SettingsStore& store) {
    const std::optional<WindowPlacement> placement = ParseWindowPlacement(LoadWindowPos(store));
    if (!placement) {
        // Nothing stored: the window manager places it, at a size that shows every column.
        window->resize(kFirstStartSize);
        return false;
    }
    // The stored show command is not used: the window shows as the program was started.
    const QRect normal(placement->left, placement->top, placement->right - placement->left,
                       placement->bottom - placement->top);
    if (normal.width() > 0 && normal.height() > 0)
        window->setGeometry(OnSomeScreen(normal));
    return (placement->flags & kPlacementRestoreToMaximized) != 0;
}

void SaveWindowPlacement(const QWidget& window, SettingsStore& store) {
    const Qt::WindowStates state = window.windowState();
    const bool maximized = state.testFlag(Qt::WindowMaximized);
    const bool minimized = state.testFlag(Qt::WindowMinimized);
    WindowPlacement p;
    p.flags = maximized ? kPlacementRestoreToMaximized : 0;
    p.showCmd = minimized ? kShowMinimized : (maximized ? kShowMaximized : kShowNormal);
    // A window started maximized has never had a normal rectangle; its current one is the
    // best guess for where it should come back.
    QRect normal = window.normalGeometry();
    if (!normal.isValid() || normal.isEmpty())
        normal = window.geometry();
    p.left = normal.x();
    p.top = normal.y();
    p.right = normal.x() + normal.width();
    p.bottom = normal.y() + normal.height();
    SaveWindowPos(store, FormatWindowPlacement(p));
}

}  // namespace qar
