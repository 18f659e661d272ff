/*
 * Registers the three design-time texts with the resource-string registry as the group "kvdConst",
 * through an object built when the library loads.
 */
#include "foundation/kvdConst.h"

namespace kv {

namespace {

const TResStringRegistration kvdConstTexts("kvdConst", {
                                                           &_kvGridDimOptions,
                                                           &_kvGridDimSettings,
                                                           &_kvComponentTabName,
                                                       });

} // namespace

} // namespace kv
