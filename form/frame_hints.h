#pragma once

class QWindow;

// Asks an X11 window manager that honours Motif hints for the window's frame: a border and a
// title bar with no buttons, and only moving, minimising and closing (the last two for the
// task-bar entry). Qt's own hints for such a window name only moving and resizing. Without X11
// it does nothing.
void askForTitleOnlyFrame(QWindow* window);
