#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QMainWindow;
class QScrollArea;
class QWidget;

namespace zuz {

// The window's smallest size: `wanted` (the content below the menu bar plus the menu bar)
// wherever the screen's available area holds it with the window's frame, else that area less the
// frame.
QSize minimumWindowSize(QSize wanted, QRect available, QMargins frame);

// Where a window of `size` first opens: centred in `available`, with its frame inside it.
QRect openingGeometry(QSize size, QRect available, QMargins frame);

// Puts `column` in a scroll area that fills the window: on a screen smaller than the column
// needs, the column scrolls inside the window instead of the window growing past the screen.
QScrollArea* scrollingColumn(QWidget* column);

// Keeps `window`, which wants `content` below its menu bar and opens at `opening`, inside the
// available area of its screen: its minimum size, and its size and place when it first shows,
// follow the screen and the frame the window manager gives it.
void keepOnScreen(QMainWindow* window, QSize content, QSize opening);

} // namespace zuz
