#pragma once
// A temporary SQLite database for the cube tests, queries over it, and a control that records
// the cube's messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

#include "engine/kvQuarlex.h"
#include "platform/data/SQLiteDB.h"

namespace cubetest {

using namespace kv;

class TCubeDb {
public:
    TCubeDb() {
        static int counter = 0;
        FPath = IncludeTrailingPathDelimiter(GetTempDir()) + "kvcube_" + IntToStr(getpid()) + "_" +
                IntToStr(++counter) + ".db";
        // A run that crashed leaves its file behind, and process ids come round again.
        DeleteFile(FPath);
        FWriter = std::make_unique<TSQLiteConnection>(nullptr);
        FWriter->SetReadOnly(false);
        FWriter->SetDatabaseName(FPath);
        FWriter->Open();
        // Test data needs no durability; without syncing every insert is quick.
        FWriter->Execute("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY");
        FReader = std::make_unique<TSQLiteConnection>(nullptr);
    }
    ~TCubeDb() {
        FQueries.clear();
        FReader.reset();
        FWriter.reset();
        DeleteFile(FPath);
    }

    void Exec(const String& sql, const std::vector<Variant>& values = {}) {
        if (values.empty())
            FWriter->Execute(sql);
        else
            FWriter->Execute(sql, values);
    }
    // The database file, for outside programs that check what the cube computed.
    const String& Path() const { return FPath; }
    // A query over the database (read-only), named so errors can name it. Freed with the db
    // unless the test frees it first (Release).
    TSQLiteQuery* Query(const String& sql, const String& name = "qrFact", bool uniDirectional = false) {
        if (!FReader->Connected()) {
            FReader->SetDatabaseName(FPath);
            FReader->Open();
        }
        auto q = std::make_unique<TSQLiteQuery>(nullptr);
        q->SetName(name);
        q->SetConnection(FReader.get());
        q->SQL().SetText(sql);
        q->SetUniDirectional(uniDirectional);
        FQueries.push_back(std::move(q));
        return FQueries.back().get();
    }
    // Frees a query now (as a form would free it).
    void Free(TSQLiteQuery* query) {
        for (auto it = FQueries.begin(); it != FQueries.end(); ++it)
            if (it->get() == query) {
                FQueries.erase(it);
                return;
            }
    }

private:
    String FPath;
    std::unique_ptr<TSQLiteConnection> FWriter;
    std::unique_ptr<TSQLiteConnection> FReader;
    std::vector<std::unique_ptr<TSQLiteQuery>> FQueries;
};

// A component that receives the cube's message and records it.
class TRecordingControl : public TComponent, public TMessageReceiver {
public:
    struct TRecord {
        TQuarlexEvent Event;
        TCustomQuarlex* Cube;
    };
    explicit TRecordingControl(TComponent* owner = nullptr) : TComponent(owner) {
        SetMessageHandler(CM_QUARLEX, [this](TMessage& m) {
            const TCMQuarlexMessage q = TCMQuarlexMessage::From(m);
            Messages.push_back({q.Event, q.Quarlex});
            if (OnMessage) OnMessage(q);
        });
    }
    std::vector<TRecord> Messages;
    std::function<void(const TCMQuarlexMessage&)> OnMessage;
};

// Adds a map item.
inline TDimSum* AddItem(TCustomQuarlex& cube, const String& field, TFieldType type, TDimSumType kind,
                        const String& displayName = String()) {
    TDimSum* item = cube.DimensionMap()->Add();
    item->SetBaseFieldName(field);
    item->SetBaseFieldType(type);
    item->SetDisplayName(displayName.empty() ? field : displayName);
    item->SetDimSumType(kind);
    return item;
}

inline TDimSum* AddDim(TCustomQuarlex& cube, const String& field, TFieldType type) {
    return AddItem(cube, field, type, TDimSumType::dsDimension);
}
inline TDimSum* AddSum(TCustomQuarlex& cube, const String& field) {
    return AddItem(cube, field, TFieldType::ftFloat, TDimSumType::dsSummary);
}

// The captions of a dimension's current attribute, in member order.
inline std::vector<String> Captions(const TDimension& dim) {
    std::vector<String> out;
    if (const TStringArray* c = dim.CurrentCaptions())
        for (Integer i = 0; i < c->Count(); ++i)
            out.push_back(c->GetItem(i));
    return out;
}

inline std::vector<Integer> Ints(const TIntegerArray* list) {
    std::vector<Integer> out;
    if (list != nullptr)
        for (Integer i = 0; i < list->Count(); ++i)
            out.push_back(list->GetItem(i));
    return out;
}

inline std::vector<String> Strings(const TStringArray* list) {
    std::vector<String> out;
    if (list != nullptr)
        for (Integer i = 0; i < list->Count(); ++i)
            out.push_back(list->GetItem(i));
    return out;
}

// The member column of one dimension of the fact table.
inline std::vector<Integer> Column(const TCustomQuarlex& cube, Integer dim) {
    std::vector<Integer> out;
    const TFactTable* facts = cube.FactTable();
    if (facts != nullptr)
        for (Integer r = 0; r < facts->Count(); ++r)
            out.push_back(facts->GetDim(r, dim));
    return out;
}

inline String ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// A control stands in for the view's owner, as the grid does.
struct TViewHost {
    TWinControl Grid{nullptr};
    TGridInfo* View = new TGridInfo(&Grid);
};

inline void SetList(TIntegerArray* list, const std::vector<Integer>& ids) {
    list->Clear();
    for (Integer id : ids)
        list->Add(id);
}

// The first node of the list whose label is that text.
inline TLabelNode* Child(const TLabelNodes* list, const String& label) {
    if (list != nullptr)
        for (Integer i = 0; i < list->Count(); ++i)
            if (list->Items(i)->LabelText() == label) return list->Items(i);
    return nullptr;
}

inline std::vector<String> Labels(const TLabelNodes* list) {
    std::vector<String> out;
    if (list != nullptr)
        for (Integer i = 0; i < list->Count(); ++i)
            out.push_back(list->Items(i)->LabelText());
    return out;
}

} // namespace cubetest
