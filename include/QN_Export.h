// QN_API marks what the engine library exports to hosts and blocks;
// QN_STD_API and QN_PLUGIN_API mark the standard blocks' and a plug-in's
// exports. Their platform's definitions come from QN_PlatformDefs.h.
#ifndef QN_EXPORT_H
#define QN_EXPORT_H

#include "QN_PlatformDefs.h"

#endif
