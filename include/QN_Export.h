// QN_API marks what the engine library exports to hosts and blocks.
#ifndef QN_EXPORT_H
#define QN_EXPORT_H

#if defined(_WIN32)
#define QN_API
#else
#define QN_API __attribute__((visibility("default")))
#endif

#endif
