// What most checks start from: a cube over a query on a SQLite file and a grid bound to it, all
// owned by the check's form, as a program builds them by code.
#pragma once

#include "engine/kvQuarlex.h"
#include "grid/kvGrid.h"
#include "platform/data/SQLiteDB.h"
#include "platform/ui/qt/Forms.h"

namespace consumer {

inline plat::TSQLiteConnection* NewConnection(plat::TForm& form, const kv::String& database) {
    auto* connection = new plat::TSQLiteConnection(&form);
    connection->SetDatabaseName(database);
    return connection;
}

// Not yet active: the caller maps its fields first.
inline kv::TQuarlex* NewCube(plat::TForm& form, plat::TSQLiteConnection* connection, const kv::String& sql) {
    auto* query = new plat::TSQLiteQuery(&form);
    query->SetConnection(connection);
    query->SQL().SetText(sql);
    auto* cube = new kv::TQuarlex(&form);
    cube->Options()->SetShowProgressBar(false);
    cube->SetDataSet(query);
    return cube;
}

// A field of the fact table as a dimension in the group given, or as a summary.
inline kv::TDimSum* AddItem(kv::TQuarlex& cube, const kv::String& field, kv::TFieldType type,
                            kv::TDimSumType kind, kv::TDimGroup group = kv::TDimGroup::dgRow) {
    kv::TDimSum* item = cube.DimensionMap()->Add();
    item->SetBaseFieldName(field);
    item->SetBaseFieldType(type);
    item->SetDisplayName(field);
    item->SetDimSumType(kind);
    if (kind == kv::TDimSumType::dsDimension) item->SetDimGroup(group);
    return item;
}

inline kv::TQuarlexGrid* NewGrid(plat::TForm& form, kv::TQuarlex* cube) {
    auto* grid = new kv::TQuarlexGrid(&form);
    grid->SetParent(&form);
    grid->SetBounds(0, 0, 620, 380);
    grid->SetQuarlex(cube);
    return grid;
}

} // namespace consumer
