#pragma once
// What the cube's readers share: the open state of a dataset kept across a read, and the lookup
// dimension a composite part borrows.

#include <memory>

#include "engine/kvQuarlex.h"

namespace kv {

// Puts a dataset back in the open state it had when the scope began, also when a read fails.
// A dataset freed meanwhile (a message handled during the build) is left alone.
class TOpenStateScope {
public:
    explicit TOpenStateScope(TDataSet* dataSet);
    ~TOpenStateScope();
    TOpenStateScope(const TOpenStateScope&) = delete;
    TOpenStateScope& operator=(const TOpenStateScope&) = delete;
    // Raises the not-connected error when the dataset was freed during the read.
    void CheckAlive() const;

private:
    TDataSet* FDataSet;
    bool FWasOpen;
    std::weak_ptr<void> FAlive;
};

// The first dimension with a lookup table whose field name is fieldName (ignoring case).
TDimension* FindLookupDimension(const TDimensions& dimensions, std::string_view fieldName);

} // namespace kv
