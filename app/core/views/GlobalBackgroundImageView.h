#pragma once

#include <QWidget>

namespace velmora {

// The application's background picture ("lookvault_background", aspect-filled), one view shared by every
// screen that puts it under its content: placing it in one view takes it out of the view that held it.
// Made on first use and again after the window that held it last went with it. Main thread.
QWidget* globalBackgroundImageView();

} // namespace velmora
