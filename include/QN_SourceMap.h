// QN_SourceMap: (file, start line) segments of the preprocessed text, so a
// report can name the file and line a preprocessed line came from.
#ifndef QN_SOURCEMAP_H
#define QN_SOURCEMAP_H

#include "QN_Export.h"
#include "QN_ListWrapper.h"

class QN_API QN_SourceMap : public QN_ListWrapper {
public:
    QN_SourceMap();  // list 0: full paths, list 1: start lines; throws std::bad_alloc
    ~QN_SourceMap() override;

    // start: preprocessed lines before the segment that begins here. Throws
    // std::bad_alloc, keeping nothing of the entry, when memory runs out.
    void Push(char* path, int start);

    // The file a preprocessed line came from; line becomes the line within
    // it. The segment is the last one starting before the line; segments of
    // other files that came before it pushed its lines down, segments of the
    // same file did not. "" and line unchanged where no segment applies. The
    // text lives as long as the map's entries.
    const char* MapLine(int& line) const;
};

#endif
