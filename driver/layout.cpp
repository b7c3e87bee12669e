#include <algorithm>

#include "driver/arcpick2.h"

namespace driver {

int16_t VisibleRowsFor(int16_t itemCount) { return itemCount <= 10 ? itemCount : int16_t{10}; }

int16_t WindowWidthFor(const std::string& listTitle, int16_t itemWidth) {
  // Two frame sides and the tag-mark column around the widest name, at least the
  // title's room; names wider than the screen allows are shown cut by the tag list.
  const int titleWidth = static_cast<int>(listTitle.size()) + 3;
  const int namesWidth = itemWidth + 3;
  const int width = titleWidth > namesWidth ? titleWidth : namesWidth;
  return static_cast<int16_t>(std::min(width, static_cast<int>(kMaxWindowWidth)));
}

}  // namespace driver
