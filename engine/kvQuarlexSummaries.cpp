// Summary settings, function definitions and summary states of a view.
#include "engine/kvQuarlex.h"
#include "foundation/kvResStr.h"

namespace kv {

// ================================================================ TSubFunctionInfo
void TSubFunctionInfo::Assign(const TPersistent* source) {
    if (auto* other = dynamic_cast<const TSubFunctionInfo*>(source)) {
        FVisible = other->FVisible;
        FFormatString = other->FFormatString;
        FAlignment = other->FAlignment;
        return;
    }
    TPersistent::Assign(source);
}

void TSubFunctionInfo::SetVisible(bool value) {
    FVisible = value;
}

void TSubFunctionInfo::SetFormatString(const String& value) {
    FFormatString = value;
}

void TSubFunctionInfo::SetAlignment(TAlignment value) {
    FAlignment = value;
}

// ================================================================ TFunctionInfo
TFunctionInfo::TFunctionInfo(TSummarySettings* settings) {
    for (auto& sub : FSubFunctions)
        sub = std::make_unique<TSubFunctionInfo>(settings);
}

void TFunctionInfo::Assign(const TPersistent* source) {
    if (auto* other = dynamic_cast<const TFunctionInfo*>(source)) {
        for (std::size_t i = 0; i < FSubFunctions.size(); ++i)
            FSubFunctions[i]->Assign(other->FSubFunctions[i].get());
        return;
    }
    TPersistent::Assign(source);
}

bool TFunctionInfo::Visible() const {
    for (const auto& sub : FSubFunctions)
        if (sub->Visible()) return true;
    return false;
}

// ================================================================ TSummaryInfo
TSummaryInfo::TSummaryInfo(TCollection* collection) : TCollectionItem(collection) {
    for (auto& f : FFunctions)
        f = std::make_unique<TFunctionInfo>(Settings());
}

TSummaryInfo::~TSummaryInfo() = default;

TSummarySettings* TSummaryInfo::Settings() const {
    return dynamic_cast<TSummarySettings*>(Collection());
}

void TSummaryInfo::InitAllChilds() {
    const String format = FDefaultFormat.empty() ? String("0.00") : FDefaultFormat;
    for (int f = 0; f < FunctionCount; ++f)
        for (int s = 0; s < SubFunctionCount; ++s) {
            const auto func = static_cast<TFunction>(f);
            const auto sub = static_cast<TSubFunction>(s);
            TSubFunctionInfo* info = GetFunctions(func)->GetSubFunctions(sub);
            String text = format;
            if (func == TFunction::stCount || sub == TSubFunction::sstRankByRow ||
                sub == TSubFunction::sstRankByCol)
                text = "0";
            if (sub == TSubFunction::sstPercentByRow || sub == TSubFunction::sstPercentByCol)
                text = "0.0\"%\"";
            info->SetFormatString(text);
            info->SetVisible(func == TFunction::stSum && sub == TSubFunction::sstValue);
        }
}

Integer TSummaryInfo::GetSumID() const {
    return FSummaryState != nullptr ? FSummaryState->SumID() : -1;
}

bool TSummaryInfo::Visible() const {
    for (const auto& f : FFunctions)
        if (f->Visible()) return true;
    return false;
}

// ================================================================ TSummarySettings
TSummarySettings::TSummarySettings(TGridInfo* gridInfo)
    : TOwnedCollection(gridInfo, TCollectionItemClass::Of<TSummaryInfo>()), FGridInfo(gridInfo) {}

TSummaryInfo* TSummarySettings::Add() {
    auto* item = static_cast<TSummaryInfo*>(TCollection::Add());
    item->SetGridInfo(FGridInfo);
    return item;
}

TSummaryInfo* TSummarySettings::FindFieldName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(Items(i)->FieldName(), name)) return Items(i);
    return nullptr;
}

// ================================================================ TFunctionDef(s)
TFunctionDef::TFunctionDef(TCollection* collection) : TCollectionItem(collection) {
    // The base constructor has already inserted the item, so the collection counts it.
    if (collection != nullptr && collection->Count() > FunctionCount)
        throw Exception(LoadResString(_kvOverCalcFunctions));
    FUserAllowed = Index() < TFunctionDefs::BuiltInCount;
    FDisplayName = FunctionStrings.At(Index());
}

void TFunctionDef::Assign(const TPersistent* source) {
    if (auto* other = dynamic_cast<const TFunctionDef*>(source)) {
        FDisplayName = other->FDisplayName;
        FUserAllowed = other->FUserAllowed;
        return;
    }
    TCollectionItem::Assign(source);
}

TFunctionDefs::TFunctionDefs(TPersistent* owner)
    : TOwnedCollection(owner, TCollectionItemClass::Of<TFunctionDef>()) {}

void TFunctionDefs::InitFunctions() {
    while (Count() < BuiltInCount)
        Add();
}

TFunctionDef* TFunctionDefs::FunctionDef(TFunction f) const {
    const int index = static_cast<int>(f);
    return index < Count() ? Items(index) : nullptr;
}

} // namespace kv
