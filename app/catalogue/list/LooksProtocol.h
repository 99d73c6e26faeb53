#pragma once

#include "app/shared/StoreProductModel.h"

namespace velmora {

// What the catalogue screen asks of its host (the main window's controller): show the details panel for a
// look. Sign-in requests go out as "addLoginViewtNotification", which the host answers.
class LooksProtocol {
public:
    virtual ~LooksProtocol() = default;
    virtual void showProductDetails(const StoreProductModel& product) = 0;
};

} // namespace velmora
