#pragma once

namespace velmora {

// The host of the details panel: removes the panel when it closes.
class ProductDetailsDelegate {
public:
    virtual ~ProductDetailsDelegate() = default;
    virtual void closeProductDetails() = 0;
};

} // namespace velmora
