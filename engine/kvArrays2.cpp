#include "engine/kvArrays2.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/kvResStr.h"

namespace kv {

Integer TotalCount(const TIntegerArray& sumIndex) {
    const Integer* items = sumIndex.List();
    Integer count = 0;
    for (Integer i = 0; i < sumIndex.Count(); ++i)
        if (items[i] == -1) ++count;
    return count;
}

Cardinal TotalMask(const TIntegerArray& sumIndex) {
    const Integer* items = sumIndex.List();
    const Integer count = std::min<Integer>(sumIndex.Count(), 32);
    Cardinal mask = 0;
    for (Integer i = 0; i < count; ++i)
        if (items[i] == -1) mask |= Cardinal(1) << i;
    return mask;
}

bool HasTotal(const TIntegerArray& sumIndex) {
    const Integer* items = sumIndex.List();
    for (Integer i = 0; i < sumIndex.Count(); ++i)
        if (items[i] == -1) return true;
    return false;
}

Integer LastTotalPosition(const TIntegerArray& sumIndex) {
    const Integer* items = sumIndex.List();
    for (Integer i = sumIndex.Count() - 1; i >= 0; --i)
        if (items[i] == -1) return i;
    return -1;
}

} // namespace kv

// ================================================================ two-pass statistics
namespace kv {

// ---------------------------------------------------------------- TDoTwoPassHelper
TDoTwoPassHelper::TDoTwoPassHelper(Integer n, Double mean, const TOnCalcAggregateFunctionEvent& onCalc,
                                   Integer customCount, TObject* owner)
    : FN(n), FMean(mean), FCustomCount(std::max<Integer>(customCount, 0)), FOwner(owner),
      FMedianPos((n + 1) / 2) {
    if (FCustomCount > 0) {
        FOnCalc = onCalc;
        FValues = std::make_unique<TDoubleArray>();
        FValues->SetCapacity(std::max<Integer>(n, 0));
    }
}

void TDoTwoPassHelper::Add(Double value, Integer recordID) {
    if (recordID >= 0 && recordID == FLastRecordID) return;
    FLastRecordID = recordID;
    if (FValues && FReceived < FN) FValues->Add(value);
    ++FReceived;
    if (FReceived == 1) FMin = FMax = value;
    if (FReceived == FMedianPos)
        FMedian = value;
    else if (FReceived == FMedianPos + 1 && FN % 2 == 0)
        FMedian = (value + FMedian) / 2;
    if (value < FMin) FMin = value;
    if (!(value <= FMax)) FMax = value;
    // Each product is rounded to double on its own, so the sums do not depend on how the
    // compiler would otherwise contract them.
    const Double d = value - FMean;
    const Double d2 = d * d;
    const Double d3 = d * d2;
    const Double d4 = d * d3;
    FSumAbs += std::fabs(d);
    FS1 += d;
    FS2 += d2;
    FS3 += d3;
    FS4 += d4;
}

void TDoTwoPassHelper::CheckReceived() const {
    if (FReceived != FN) throw Exception(LoadResString(_kvInternalCalcError));
}

void TDoTwoPassHelper::WriteResultValues(TFunctionValues* values) const {
    CheckReceived();
    if (FReceived == 0) return;
    values->Min = FMin;
    values->Max = FMax;
    values->Median = FMedian;
    if (FN < 2) {
        values->Variance = values->Skewness = values->Kurtosis = values->MeanAbsDev = 0;
    } else {
        const Double n = FN;
        // S1 is the sum of the deviations from the first pass's mean, zero but for that mean's
        // rounding; subtracting its share makes the variance exact to the rounding of S2.
        const Double variance = (FS2 - FS1 * FS1 / n) / (n - 1);
        values->Variance = variance;
        values->MeanAbsDev = FSumAbs / n;
        if (variance != 0) {
            values->Skewness = FS3 / (std::sqrt(variance) * (variance * n));
            values->Kurtosis = FS4 / (variance * (variance * n)) - 3;
        } else {
            values->Skewness = values->Kurtosis = 0;
        }
    }
    Double* customs[] = {&values->Custom1, &values->Custom2, &values->Custom3, &values->Custom4,
                         &values->Custom5};
    const Integer customCount = std::min<Integer>(FCustomCount, 5);
    for (Integer i = 0; i < customCount; ++i) {
        Double result = 0;
        if (FOnCalc) {
            bool emptyCell = false;
            FOnCalc(FOwner, static_cast<TFunction>(static_cast<int>(TFunction::stCustom1) + i), FValues.get(),
                    emptyCell, result);
        }
        *customs[i] = result;
    }
}

std::unique_ptr<TFunctionValues> TDoTwoPassHelper::ResultValues() const {
    CheckReceived();
    if (FReceived == 0) return nullptr;
    auto values = std::make_unique<TFunctionValues>();
    WriteResultValues(values.get());
    return values;
}

// ---------------------------------------------------------------- TTwoPassDataArray
namespace {

// Doubles as unsigned numbers of the same order: 0.0 and -0.0 are one key, every NaN one key
// above infinity.
UInt64 OrderKey(Double value) {
    if (value == 0) value = 0;
    if (std::isnan(value)) return UInt64(0xFFF8000000000000);
    const auto bits = std::bit_cast<UInt64>(value);
    return (bits & UInt64(0x8000000000000000)) != 0 ? ~bits : bits | UInt64(0x8000000000000000);
}

} // namespace

void TTwoPassDataArray::Clear() {
    FItems.clear();
    FItems.shrink_to_fit();
}

void TTwoPassDataArray::Add(Double value, Integer recordID) {
    FItems.push_back({OrderKey(value), recordID});
}

void TTwoPassDataArray::ConvertToArrays(TRecordArray* records) {
    const size_t count = FItems.size();
    if (records->ItemSize() != 8) GeneralArrayError();
    if (records->Count() < Count()) ArrayIndexError(Count() - 1);

    // A stable LSD radix sort on 11-bit digits; a digit that is the same for every key (the high
    // digits of values of one sign and magnitude) costs only its share of the counting pass.
    constexpr int digitBits = 11, digits = 6;
    constexpr size_t radix = size_t(1) << digitBits;
    if (count > 64) {
        std::vector<std::array<Integer, radix>> counts(digits);
        for (auto& c : counts)
            c.fill(0);
        for (const TItem& item : FItems)
            for (int d = 0; d < digits; ++d)
                ++counts[d][(item.Key >> (d * digitBits)) & (radix - 1)];
        std::vector<TItem> scratch(count);
        for (int d = 0; d < digits; ++d) {
            auto& c = counts[d];
            if (static_cast<size_t>(c[(FItems[0].Key >> (d * digitBits)) & (radix - 1)]) == count) continue;
            Integer offset = 0;
            for (auto& slot : c) {
                const Integer n = slot;
                slot = offset;
                offset += n;
            }
            for (const TItem& item : FItems)
                scratch[c[(item.Key >> (d * digitBits)) & (radix - 1)]++] = item;
            FItems.swap(scratch);
        }
    } else {
        std::stable_sort(FItems.begin(), FItems.end(),
                         [](const TItem& a, const TItem& b) { return a.Key < b.Key; });
    }

    auto* out = static_cast<Byte*>(records->Data());
    for (size_t i = 0; i < count; ++i) {
        const Integer pair[2] = {FItems[i].RecordID, 0};
        std::memcpy(out + i * 8, pair, 8);
    }
}

} // namespace kv
