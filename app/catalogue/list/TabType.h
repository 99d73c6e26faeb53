#pragma once

namespace velmora {

// The side menu's tabs: the collectibles tab, the Lookvault tab and the gallery.
enum class TabType : int { nft = 0, explore = 1, gallery = 2 };

} // namespace velmora
