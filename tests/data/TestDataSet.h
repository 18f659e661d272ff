/*
 * Keeps records as byte copies of the data area of the active buffer, in a vector, and runs the
 * dataset's record-buffer overrides over it, with Position as the cursor index. InternalOpen must
 * run before any buffer method: it builds FOffsets, FRecSize and FBufferSize, and every copy, flag
 * and bookmark access reads them. GetRecord moves Position and fills a buffer from Records.
 * InternalPost writes the active buffer back, either in place or as a new record with the next id.
 * Bookmarks are those ids, found again by a linear search.
 */
#pragma once
// A tiny in-memory dataset over the record-buffer protocol, for testing the framework itself.
// Records are kept in position order; inserts go where the cursor is, appends at the end.
// Buffer: [record data][calculated area][4-byte record id][1-byte bookmark flag]. Each stored
// field takes a flag byte and its DataSize bytes, in field-definition order.

#include <cstring>
#include <vector>

#include "platform/data/DB.h"

namespace kvtest {

using namespace plat;

class TTestDataSet : public TDataSet {
public:
    using TDataSet::TDataSet;
    // Destroying and Close run here, while the derived object still exists, so that Close reaches
    // this class's InternalClose; the base destructor could no longer dispatch to these overrides.
    ~TTestDataSet() override {
        Destroying();
        Close();
    }

    struct TRecord {
        // Taken from NextId when the record is posted, so each id is unique; a deleted record's id
        // is not given out again.
        Integer Id;
        // Only the FRecSize data bytes are kept; the calculated area and the id/flag bytes are
        // rebuilt each time a record is read.
        std::vector<Byte> Data;
    };
    std::vector<TRecord> Records;
    // Only ever increments, once per posted insert or append.
    Integer NextId = 1;
    // Runs from -1 (before the first record) to Records.size() (after the last); InternalFirst and
    // InternalLast set these two ends.
    Integer Position = -1;
    // Calls of the protocol, for tests that check the framework drives it as expected.
    int InternalPostCount = 0;
    int InternalAddRecordCount = 0;

    using TDataSet::ActiveBuffer;
    using TDataSet::BufferCount;
    using TDataSet::SetUniDirectional;

protected:
    // The trailing () value-initialises the bytes, so a new buffer starts with every null flag at
    // 0.
    TRecordBuffer AllocRecordBuffer() override { return new Byte[FBufferSize](); }
    void FreeRecordBuffer(TRecordBuffer& buffer) override {
        delete[] buffer;
        buffer = nullptr;
    }
    void InternalInitRecord(TRecordBuffer buffer) override { std::memset(buffer, 0, FBufferSize); }
    // Clears only the calculated area between the data and the id bytes; data and bookmark stay as
    // they are.
    void ClearCalcFields(TRecordBuffer buffer) override {
        std::memset(buffer + FRecSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
    }
    bool IsCursorOpen() const override { return FOpen; }
    void InternalInitFieldDefs() override {}

    void InternalOpen() override {
        // InternalInitFieldDefs adds nothing, so the definitions come from the persistent fields
        // when none exist.
        if (FieldDefs().Count() == 0) InitFieldDefsFromFields();
        if (DefaultFields()) CreateFields();
        BindFields(true);
        FOffsets.clear();
        FRecSize = 0;
        // Each field takes one null-flag byte plus its data; for example, sizes 4 and 8 give
        // offsets 0 and 5 and an FRecSize of 14.
        for (const auto& def : FieldDefs()) {
            FOffsets.push_back(FRecSize);
            FRecSize += 1 + DataSizeOf(def.get());
        }
        // The 5 extra bytes are the 4-byte id and the flag byte; with FRecSize 14 and 10
        // calculated bytes, the id sits at 24, the flag at 28 and the buffer is 29 bytes long.
        FBufferSize = FRecSize + CalcFieldsSize() + 5;
        SetBookmarkSize(4);
        // Puts the cursor before the first record, so the first gmNext reads index 0.
        Position = -1;
        FOpen = true;
    }
    void InternalClose() override {
        BindFields(false);
        if (DefaultFields()) DestroyFields();
        FOpen = false;
    }
    void InternalFirst() override { Position = -1; }
    void InternalLast() override { Position = static_cast<Integer>(Records.size()); }

    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
        Integer count = static_cast<Integer>(Records.size());
        // Loops so that records the filter rejects are skipped in the direction of travel;
        // gmCurrent does not move and fails instead.
        for (;;) {
            switch (mode) {
            case TGetMode::gmCurrent:
                if (Position < 0 || Position >= count) {
                    if (doCheck) DatabaseError(SNoDataFound, this);
                    return TGetResult::grError;
                }
                break;
            case TGetMode::gmNext:
                // With 3 records and Position 2, the result is EOF and Position becomes 3; with
                // none, -1 >= -1 also gives EOF.
                if (Position >= count - 1) {
                    Position = count;
                    return TGetResult::grEOF;
                }
                ++Position;
                break;
            case TGetMode::gmPrior:
                if (Position <= 0) {
                    Position = -1;
                    return TGetResult::grBOF;
                }
                --Position;
                break;
            }
            const TRecord& r = Records[static_cast<std::size_t>(Position)];
            std::memcpy(buffer, r.Data.data(), static_cast<std::size_t>(FRecSize));
            // The id goes into the info area so that GetBookmarkData and InternalSetToRecord can
            // find the record later.
            std::memcpy(buffer + InfoOffset(), &r.Id, 4);
            SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
            // Calculated fields are filled before the filter check, so the filter can read them.
            GetCalcFields(buffer);
            if (!Filtered() || FilterAccepts(buffer)) return TGetResult::grOK;
            if (mode == TGetMode::gmCurrent) {
                if (doCheck) DatabaseError(SNoDataFound, this);
                return TGetResult::grError;
            }
        }
    }

    bool GetFieldData(TField* field, void* buffer) override {
        TRecordBuffer record = GetActiveRecBuf();
        if (!record) return false;
        // Fields with FieldNo > 0 are stored at their definition's offset; all others live in the
        // calculated area at the field's own Offset.
        const Byte* p = field->FieldNo() > 0 ? record + FOffsets[field->FieldNo() - 1]
                                             : record + FRecSize + field->Offset();
        // A flag byte of 0 means null, and false is returned without copying anything.
        if (!p[0]) return false;
        // A null buffer only asks whether the value is non-null.
        if (buffer) std::memcpy(buffer, p + 1, static_cast<std::size_t>(field->DataSize()));
        return true;
    }

    void SetFieldData(TField* field, const void* buffer) override {
        TRecordBuffer record = GetActiveRecBuf();
        if (!record) DatabaseError(SNotEditing, this);
        field->Validate(buffer);
        Byte* p = field->FieldNo() > 0 ? record + FOffsets[field->FieldNo() - 1]
                                       : record + FRecSize + field->Offset();
        // A null buffer stores the null flag and zeroes the data bytes.
        p[0] = buffer ? 1 : 0;
        if (buffer)
            std::memcpy(p + 1, buffer, static_cast<std::size_t>(field->DataSize()));
        else
            std::memset(p + 1, 0, static_cast<std::size_t>(field->DataSize()));
        // While calculated fields are filled or a filter is evaluated, setting a value raises no
        // field-change event.
        if (State() != TDataSetState::dsCalcFields && State() != TDataSetState::dsFilter)
            DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(field));
    }

    void InternalPost() override {
        TDataSet::InternalPost();
        ++InternalPostCount;
        // Only the data part is stored; calculated values are computed again on every read.
        std::vector<Byte> data(ActiveBuffer(), ActiveBuffer() + FRecSize);
        if (State() == TDataSetState::dsEdit) {
            Records[static_cast<std::size_t>(Position)].Data = std::move(data);
            return;
        }
        Integer count = static_cast<Integer>(Records.size());
        // An append (EOF flag) or a cursor off the records adds at the end; with 3 records,
        // Position becomes 3, the new last index.
        if (GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfEOF || Position < 0 || Position >= count) {
            Records.push_back({NextId++, std::move(data)});
            Position = count;
        } else {
            // Inserts before the current record, so Position now points at the new one.
            Records.insert(Records.begin() + Position, {NextId++, std::move(data)});
        }
        Integer id = Records[static_cast<std::size_t>(Position)].Id;
        // Gives the active buffer the new id, so its bookmark refers to the stored record.
        std::memcpy(ActiveBuffer() + InfoOffset(), &id, 4);
    }
    void InternalAddRecord(TRecordBuffer buffer, bool append) override {
        ++InternalAddRecordCount;
        TDataSet::InternalAddRecord(buffer, append);
    }
    void InternalDelete() override {
        // Position must index a record here; after the last one is deleted the cursor steps back,
        // and after the only one is deleted it becomes -1.
        Records.erase(Records.begin() + Position);
        if (Position >= static_cast<Integer>(Records.size())) --Position;
    }

    Integer GetRecordCount() override { return static_cast<Integer>(Records.size()); }
    Integer GetRecNo() override {
        UpdateCursorPos();
        // UpdateCursorPos first syncs Position with the active record; before the first record 1
        // is reported, and an empty set gives -1 + 1 = 0.
        return Position < 0 && !Records.empty() ? 1 : Position + 1;
    }
    // Record numbers count through every record only when no filter hides some.
    bool IsSequenced() override { return !Filtered(); }

    void GetBookmarkData(TRecordBuffer buffer, void* data) override {
        std::memcpy(data, buffer + InfoOffset(), 4);
    }
    void SetBookmarkData(TRecordBuffer buffer, const void* data) override {
        std::memcpy(buffer + InfoOffset(), data, 4);
    }
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
        // The flag byte follows the 4 id bytes of the info area.
        return static_cast<TBookmarkFlag>(buffer[InfoOffset() + 4]);
    }
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override {
        buffer[InfoOffset() + 4] = static_cast<Byte>(value);
    }
    void InternalGotoBookmark(const void* bookmark) override {
        Integer id;
        std::memcpy(&id, bookmark, 4);
        // Leaves Position unchanged when no record has the id.
        for (std::size_t i = 0; i < Records.size(); ++i)
            if (Records[i].Id == id) Position = static_cast<Integer>(i);
    }
    // The info area starts with the id, so the buffer's own bookmark is used.
    void InternalSetToRecord(TRecordBuffer buffer) override { InternalGotoBookmark(buffer + InfoOffset()); }

public:
    bool BookmarkValid(const TBookmark& bookmark) override {
        // Valid only while a record with that id still exists, so bookmarks to deleted records
        // fail.
        if (bookmark.size() != 4) return false;
        Integer id;
        std::memcpy(&id, bookmark.data(), 4);
        for (auto& r : Records)
            if (r.Id == id) return true;
        return false;
    }

private:
    Integer InfoOffset() const { return FRecSize + CalcFieldsSize(); }
    Integer DataSizeOf(const TFieldDef* def) const {
        TField* field = FindField(def->Name());
        // The size comes from the bound field named like the definition; when no such field
        // exists, DatabaseErrorFmt is called.
        if (field) return field->DataSize();
        DatabaseErrorFmt(SFieldNotFound, {def->Name()});
    }

    // The start of each stored field in the data area, in field-definition order.
    std::vector<Integer> FOffsets;
    Integer FRecSize = 0;
    Integer FBufferSize = 0;
    bool FOpen = false;
};

} // namespace kvtest
