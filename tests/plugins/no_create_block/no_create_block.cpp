// A library that loads but exports no CreateBlock: the registry must release
// it again and say so.
#include "QN_Export.h"

extern "C" QN_PLUGIN_API int CreateBlocks() { return 0; }  // close to the name, but not it
