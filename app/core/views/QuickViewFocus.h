#pragma once

namespace velmora {

// A screen reader hears the control that has the keyboard inside a declarative view, never the view.
//
// A QQuickWidget that takes the keyboard (by Tab, a click, its window coming back to the front) announces
// itself after the control inside it has announced its own focus, so the last thing heard was the view's
// container name ("Tabs") while the keyboard was on "Sign in". Here each view's announcement is made the
// announcement of its control: the item with the keyboard, or the nearest item around it that presents
// itself to a screen reader. A view with nothing of that kind focused is announced as its window, by the
// window's title. A control heard as the view took the keyboard is not heard twice; coming back to the
// window later is heard again.
//
// Installed once for the whole application, before any view takes the keyboard.
void announceFocusInsideQuickViews();

} // namespace velmora
