/*
 * Defines the single byte that empty blob cells share.
 */
#include "capture/ValueCell.h"

namespace tavodb {

// Const, yet linkable elsewhere through the header's extern declaration.
const unsigned char kNoBytes[1] = {0};

} // namespace tavodb
