#pragma once

#include "app/core/views/DisabledScrollView.h"

namespace velmora {

// The same as DisabledScrollView, but its scrolling starts switched off and only code switches it on.
class CustomScrollView : public DisabledScrollView {
    Q_OBJECT
public:
    explicit CustomScrollView(QWidget* parent = nullptr) : DisabledScrollView(false, parent) {}
};

} // namespace velmora
