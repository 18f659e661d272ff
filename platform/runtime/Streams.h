#pragma once
// Byte streams: the abstract TStream and its memory, file and string descendants.

#include <memory>

#include "platform/runtime/SysUtils.h"

namespace plat {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    // Read and Write move up to count bytes and return how many moved.
    virtual Int64 Read(void* buffer, Int64 count) = 0;
    virtual Int64 Write(const void* buffer, Int64 count) = 0;
    virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;

    // Raise EReadError "Stream read error" / EWriteError "Stream write error" when short.
    void ReadBuffer(void* buffer, Int64 count);
    void WriteBuffer(const void* buffer, Int64 count);

    Int64 Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(Int64 pos) { Seek(pos, TSeekOrigin::soBeginning); }
    virtual Int64 Size();
    virtual void SetSize(Int64 newSize);
    // Copies count bytes from source (count 0: the whole source from its start); returns the count.
    Int64 CopyFrom(TStream& source, Int64 count);
};

} // namespace plat
