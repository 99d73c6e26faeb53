#pragma once

class QWidget;

namespace velmora {

// Lays a panel over a window's other views so that it is drawn above them whatever is shown or raised
// beneath it later. Qt composes a QQuickWidget marked to stack on top (the catalogue's grid, its filter
// button, the tab strip) over everything the window paints itself and over every other Qt Quick view,
// whatever the widgets' order: a panel whose views are composed in their place is drawn under them. The
// panel's Qt Quick views are marked the same way, so among all such views the widgets' order decides
// again, and the panel is raised to the top of its siblings.
void stackPanelOnTop(QWidget* panel);

} // namespace velmora
